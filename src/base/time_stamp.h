// Time stamps: the current time as 14 digits in one of two digit orders,
// host local time or UTC plus an offset in minutes.  The log's lines, the
// status row and the terminal's clock commands use them.
#ifndef KELVARA_BASE_TIME_STAMP_H_
#define KELVARA_BASE_TIME_STAMP_H_

#include <ctime>
#include <string>
#include <string_view>

namespace kelvara {

// Formats `now` by `pattern` ("yyyymmddhhminss" or "ddmmyyyyhhminss", any
// letter case).  offset -1: host local time; any other value: UTC plus
// `offset` minutes, computed entirely in UTC.  Returns false for an unknown
// pattern and leaves `out` unchanged.
bool FormatTimeStamp(std::string_view pattern, int offset, std::time_t now, std::string& out);

// The time-stamp service of a run: keeps the last stamp, which an unknown
// pattern returns unchanged.
class TimeStamper {
 public:
  const std::string& Stamp(std::string_view pattern, int offset, std::time_t now);

 private:
  std::string last_;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_TIME_STAMP_H_
