/*
 * Turns a time_t into a 14-digit stamp from either host local time or UTC shifted by a minute
 * offset, picking the digit order by comparing the upper-cased pattern. TimeStamper formats
 * straight into its member, so an unknown pattern leaves the previous stamp there.
 */
#include "base/time_stamp.h"

#include "base/text.h"
#include "platform/clock.h"

namespace kelvara {

bool FormatTimeStamp(std::string_view pattern, int offset, std::time_t now, std::string& out) {
  std::tm t{};
  if (offset == -1) {
    LocalTime(now, t);
  } else {
    // UTC plus the offset, normalised in UTC so no daylight bias enters.
    std::time_t shifted = now + static_cast<std::time_t>(offset) * 60;
    UtcTime(shifted, t);
  }
  std::string p = Upper(pattern);
  if (p == "YYYYMMDDHHMINSS") {
    out = StrFormat("%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
    return true;
  }
  if (p == "DDMMYYYYHHMINSS") {
    out = StrFormat("%02d%02d%04d%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                    t.tm_hour, t.tm_min, t.tm_sec);
    return true;
  }
  return false;
}

const std::string& TimeStamper::Stamp(std::string_view pattern, int offset, std::time_t now) {
  FormatTimeStamp(pattern, offset, now, last_);
  return last_;
}

}  // namespace kelvara
