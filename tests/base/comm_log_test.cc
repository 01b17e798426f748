#include "base/comm_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/site.h"

namespace kelvara {
namespace {

// The log is written in text mode: a line ends in LF on POSIX, in CR LF on
// Windows (W2), and the rotation counts the bytes as written.
#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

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

TEST(CommLogTest, AppendsLinesWithLineFeed) {
  testing::TestSite site;
  std::string log = site.Path("log.txt"), bak = site.Path("log.bak");
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "\n\nerste"), 0);
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "zweite \xF6"), 0);
  EXPECT_EQ(site.ReadFile("log.txt"), kEol + kEol + "erste" + kEol + "zweite \xF6" + kEol);
}

TEST(CommLogTest, RotatesOnlyBeyondTheThreshold) {
  testing::TestSite site;
  std::string log = site.Path("log.txt"), bak = site.Path("log.bak");
  site.WriteFile("log.bak", "old backup\n");
  // One line that brings the file to exactly the threshold: no rotation.
  site.WriteFile("log.txt", std::string(kCommLogRotateSize - 1 - kEol.size(), 'x'));
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "y"), 0);
  EXPECT_EQ(std::filesystem::file_size(log), static_cast<uintmax_t>(kCommLogRotateSize));
  EXPECT_EQ(site.ReadFile("log.bak"), "old backup\n");
  // One line end more: the file becomes the backup, the crossing line its last.
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, ""), 0);
  EXPECT_FALSE(site.Exists("log.txt"));
  std::string backup = site.ReadFile("log.bak");
  EXPECT_EQ(backup.size(), kCommLogRotateSize + kEol.size());
  EXPECT_EQ(backup.substr(backup.size() - 1 - 2 * kEol.size()), "y" + kEol + kEol);
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "neu"), 0);
  EXPECT_EQ(site.ReadFile("log.txt"), "neu" + kEol);
}

TEST(CommLogTest, MissingDirectoryDropsTheLineSilently) {
  testing::TestSite site;
  EXPECT_EQ(CommLogAppend(Env::Default(), site.Path("nope/log.txt"), site.Path("nope/log.bak"), "x"), 0);
  EXPECT_FALSE(site.Exists("nope"));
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
