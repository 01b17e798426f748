/*
 * Converts between 14-digit stamps and time_t through std::tm. StampFields cuts the digits at
 * fixed positions for the chosen order. StampAsUtc and StampAsLocal pass those fields to timegm
 * (or _mkgmtime) or to mktime, and LocalStamp goes back through strftime. The ddmmyyyy helpers
 * slice fixed positions and check nothing.
 */
#include "support/time_stamps.h"

#include <chrono>

namespace kelvara::testing {

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<std::tm> StampFields(const std::string& digits, StampOrder order) {
  // Checking the length and the digits first means the stoi calls below cannot throw. The field
  // values are not range-checked, so a day of 32 passes through.
  if (digits.size() != 14 || !AllDigits(digits)) return std::nullopt;
  auto at = [&](size_t pos, size_t len) { return std::stoi(digits.substr(pos, len)); };
  // Zeroed so that the fields left unset here start at zero.
  std::tm tm{};
  if (order == StampOrder::kDayFirst) {
    tm.tm_mday = at(0, 2);
    tm.tm_mon = at(2, 2) - 1;
    tm.tm_year = at(4, 4) - 1900;
  } else {
    tm.tm_year = at(0, 4) - 1900;
    tm.tm_mon = at(4, 2) - 1;
    tm.tm_mday = at(6, 2);
  }
  tm.tm_hour = at(8, 2);
  tm.tm_min = at(10, 2);
  tm.tm_sec = at(12, 2);
  // With -1, mktime decides for itself whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  return tm;
}

std::optional<std::time_t> StampAsUtc(const std::string& digits, StampOrder order) {
  std::optional<std::tm> tm = StampFields(digits, order);
  if (!tm) return std::nullopt;
#ifdef _WIN32
  return _mkgmtime(&*tm);
#else
  return timegm(&*tm);
#endif
}

std::optional<std::time_t> StampAsLocal(const std::string& digits, StampOrder order) {
  std::optional<std::tm> tm = StampFields(digits, order);
  if (!tm) return std::nullopt;
  return std::mktime(&*tm);
}

std::string LocalStamp(std::time_t t, StampOrder order) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, order == StampOrder::kDayFirst ? "%d%m%Y%H%M%S" : "%Y%m%d%H%M%S",
                &tm);
  return buf;
}

std::string TwoYearsOn(const std::string& ddmmyyyy) {
  // "29022024" becomes "29022026": only the year changes, and nothing checks that the date exists.
  return ddmmyyyy.substr(0, 4) + std::to_string(std::stoi(ddmmyyyy.substr(4, 4)) + 2);
}

int Weekday(const std::string& ddmmyyyy) {
  using namespace std::chrono;
  year_month_day ymd{year{std::stoi(ddmmyyyy.substr(4, 4))},
                     month{static_cast<unsigned>(std::stoi(ddmmyyyy.substr(2, 2)))},
                     day{static_cast<unsigned>(std::stoi(ddmmyyyy.substr(0, 2)))}};
  // iso_encoding counts Monday as 1 through Sunday as 7, so "01012024" gives 1.
  return static_cast<int>(weekday{sys_days{ymd}}.iso_encoding());
}

std::string DayDigits(const std::string& iso_date) {
  // "2024-03-05 10:00" becomes "05032024".
  return iso_date.substr(8, 2) + iso_date.substr(5, 2) + iso_date.substr(0, 4);
}

}  // namespace kelvara::testing
