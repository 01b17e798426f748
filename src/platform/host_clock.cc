// SetHostLocalTime for both systems: the local time to calendar time, then
// the clock file of tests and demo, or the system's clock.
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/real_clock.h"

namespace kelvara {

bool SetHostLocalTime(const std::tm& local) {
  std::tm copy = local;
  copy.tm_isdst = -1;
  std::time_t when = std::mktime(&copy);
  if (when == static_cast<std::time_t>(-1)) return false;
  if (const char* file = std::getenv("KELVARA_CLOCK_FILE")) {
    // Binary: the same bytes on both systems, line feed only.
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    std::fprintf(f, "%04d%02d%02d%02d%02d%02d\n", copy.tm_year + 1900, copy.tm_mon + 1,
                 copy.tm_mday, copy.tm_hour, copy.tm_min, copy.tm_sec);
    return std::fclose(f) == 0;
  }
  return SetRealClock(when);
}

}  // namespace kelvara
