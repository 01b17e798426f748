#include "base/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kelvara {
namespace {

void SetZone(const char* posix_zone, const char* windows_zone) {
#ifdef _WIN32
  // The C runtime reads TZ as name, hours west of UTC and a daylight name,
  // with daylight rules of its own; it knows no zone database.
  (void)posix_zone;
  _putenv_s("TZ", windows_zone);
  _tzset();
#else
  (void)windows_zone;
  setenv("TZ", posix_zone, 1);
  tzset();
#endif
}

TEST(TimeStampTest, BothOrdersLocalTime) {
  SetZone("Europe/Berlin", "CET-1CEST");
  // 2026-12-08 21:05:09 in Berlin (UTC+1 in winter).
  std::time_t t = 1796760309;
  std::string out;
  ASSERT_TRUE(FormatTimeStamp("yyyymmddhhminss", -1, t, out));
  EXPECT_EQ(out, "20261208210509");
  ASSERT_TRUE(FormatTimeStamp("YYYYMMDDHHMINSS", -1, t, out));
  EXPECT_EQ(out, "20261208210509");
  ASSERT_TRUE(FormatTimeStamp("ddmmyyyyhhminss", -1, t, out));
  EXPECT_EQ(out, "08122026210509");
}

TEST(TimeStampTest, OffsetIsUtcPlusMinutesWithoutDaylightBias) {
  SetZone("Europe/Berlin", "CET-1CEST");
  std::string out;
  // 2026-12-31 23:30:00 UTC plus 60 minutes crosses midnight and the year.
  ASSERT_TRUE(FormatTimeStamp("ddmmyyyyhhminss", 60, 1798759800, out));
  EXPECT_EQ(out, "01012027003000");
  // In summer (2026-07-01 23:30 UTC) the host's daylight saving must not add
  // another hour.
  ASSERT_TRUE(FormatTimeStamp("ddmmyyyyhhminss", 60, 1782948600, out));
  EXPECT_EQ(out, "02072026003000");
  // Negative offsets borrow across midnight.
  ASSERT_TRUE(FormatTimeStamp("yyyymmddhhminss", -90, 1782864000, out));
  EXPECT_EQ(out, "20260630223000");
}

TEST(TimeStampTest, UnknownPatternKeepsThePreviousStamp) {
  TimeStamper stamper;
  EXPECT_EQ(stamper.Stamp("hhminss", -1, 0), "");
  std::string first = stamper.Stamp("yyyymmddhhminss", 0, 0);
  EXPECT_EQ(first, "19700101000000");
  EXPECT_EQ(stamper.Stamp("hhmmss", -1, 1000), first);
}

}  // namespace
}  // namespace kelvara
