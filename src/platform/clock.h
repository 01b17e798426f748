// Host clock: reading the time, breaking it down, and setting the clock.
//
// Setting the clock is the system's own setter (real_clock.h) from a local
// broken-down time.  When the environment variable KELVARA_CLOCK_FILE is set,
// the clock is never touched: the time that would be set is written to that
// file as 14 digits yyyymmddhhmmss and a line feed, and that counts as
// success.  Tests and the demo always set it.
#ifndef KELVARA_PLATFORM_CLOCK_H_
#define KELVARA_PLATFORM_CLOCK_H_

#include <ctime>

namespace kelvara {

std::time_t CurrentTime();
void LocalTime(std::time_t t, std::tm& out);
void UtcTime(std::time_t t, std::tm& out);
// mktime: local broken-down time to calendar time, normalising the fields in
// place; -1 when it cannot be represented.
std::time_t MakeLocalTime(std::tm& t);

// Sets the host's local clock to `local` (seconds precision).  Returns true on
// success.
[[nodiscard]] bool SetHostLocalTime(const std::tm& local);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_CLOCK_H_
