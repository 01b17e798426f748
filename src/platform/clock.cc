/*
 * Thin wrappers over the C time functions, using reentrant localtime_r and gmtime_r; SetRealClock
 * sets CLOCK_REALTIME to whole seconds and returns false when refused.
 */
#include "platform/clock.h"

#include <time.h>

#include "platform/real_clock.h"

namespace kelvara {

std::time_t CurrentTime() { return std::time(nullptr); }

void LocalTime(std::time_t t, std::tm& out) { localtime_r(&t, &out); }

void UtcTime(std::time_t t, std::tm& out) { gmtime_r(&t, &out); }

std::time_t MakeLocalTime(std::tm& t) { return std::mktime(&t); }

bool SetRealClock(std::time_t when) {
  struct timespec ts;
  ts.tv_sec = when;
  ts.tv_nsec = 0;
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

}  // namespace kelvara
