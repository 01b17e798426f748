#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

namespace kelvara {

std::time_t CurrentTime() { return std::time(nullptr); }

void LocalTime(std::time_t t, std::tm& out) { localtime_r(&t, &out); }

void UtcTime(std::time_t t, std::tm& out) { gmtime_r(&t, &out); }

std::time_t MakeLocalTime(std::tm& t) { return std::mktime(&t); }

namespace {

// The only place that changes the machine's clock.
bool SetRealClock(std::time_t when) {
  struct timespec ts;
  ts.tv_sec = when;
  ts.tv_nsec = 0;
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

}  // namespace

bool SetHostLocalTime(const std::tm& local) {
  std::tm copy = local;
  copy.tm_isdst = -1;
  std::time_t when = std::mktime(&copy);
  if (when == static_cast<std::time_t>(-1)) return false;
  if (const char* file = std::getenv("KELVARA_CLOCK_FILE")) {
    FILE* f = std::fopen(file, "w");
    if (!f) return false;
    std::fprintf(f, "%04d%02d%02d%02d%02d%02d\n", copy.tm_year + 1900, copy.tm_mon + 1,
                 copy.tm_mday, copy.tm_hour, copy.tm_min, copy.tm_sec);
    return std::fclose(f) == 0;
  }
  return SetRealClock(when);
}

}  // namespace kelvara
