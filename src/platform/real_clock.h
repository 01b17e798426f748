// The system's own clock setter, behind SetHostLocalTime (clock.h): the
// only code that changes the machine's clock.  POSIX: clock_settime; Windows:
// SetSystemTime with the privilege enabled.
#ifndef KELVARA_PLATFORM_REAL_CLOCK_H_
#define KELVARA_PLATFORM_REAL_CLOCK_H_

#include <ctime>

namespace kelvara {

// Sets the machine's clock to the calendar time `when`; true on success.
bool SetRealClock(std::time_t when);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_REAL_CLOCK_H_
