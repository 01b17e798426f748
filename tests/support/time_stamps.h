// Time stamps as the program and the terminal write them: 14 digits, day
// first (ddmmyyyyhhmmss) or year first (yyyymmddhhmmss), and dates as
// ddmmyyyy.  Read and written here with the C library alone.
#ifndef KELVARA_TESTS_SUPPORT_TIME_STAMPS_H_
#define KELVARA_TESTS_SUPPORT_TIME_STAMPS_H_

#include <ctime>
#include <optional>
#include <string>

namespace kelvara::testing {

enum class StampOrder {
  kDayFirst,   // ddmmyyyyhhmmss
  kYearFirst,  // yyyymmddhhmmss
};

// True for a non-empty text of the digits 0-9 only.
bool AllDigits(const std::string& text);

// The fields of a stamp (tm_isdst -1); nullopt unless it is 14 digits.
std::optional<std::tm> StampFields(const std::string& digits, StampOrder order);
// The stamp read as UTC, or as the host's local time.
std::optional<std::time_t> StampAsUtc(const std::string& digits, StampOrder order);
std::optional<std::time_t> StampAsLocal(const std::string& digits, StampOrder order);
// `t` as a stamp of the host's local time.
std::string LocalStamp(std::time_t t, StampOrder order);

// The ddmmyyyy date two years on (day and month kept).
std::string TwoYearsOn(const std::string& ddmmyyyy);
// The weekday of a ddmmyyyy date: 1 = Monday .. 7 = Sunday.
int Weekday(const std::string& ddmmyyyy);
// "YYYY-MM-DD..." (a database date) as ddmmyyyy.
std::string DayDigits(const std::string& iso_date);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TIME_STAMPS_H_
