#include "base/comm_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/site.h"

namespace kelvara {
namespace {

TEST(CommLogTest, AppendsLinesWithLineFeed) {
  testing::TestSite site;
  std::string log = site.Path("log.txt"), bak = site.Path("log.bak");
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "\n\nerste"), 0);
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "zweite \xF6"), 0);
  EXPECT_EQ(site.ReadFile("log.txt"), "\n\nerste\nzweite \xF6\n");
}

TEST(CommLogTest, RotatesOnlyBeyondTheThreshold) {
  testing::TestSite site;
  std::string log = site.Path("log.txt"), bak = site.Path("log.bak");
  site.WriteFile("log.bak", "old backup\n");
  // One line that brings the file to exactly the threshold: no rotation.
  site.WriteFile("log.txt", std::string(kCommLogRotateSize - 2, 'x'));
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "y"), 0);
  EXPECT_EQ(std::filesystem::file_size(log), static_cast<uintmax_t>(kCommLogRotateSize));
  EXPECT_EQ(site.ReadFile("log.bak"), "old backup\n");
  // One byte more: the file becomes the backup, the crossing line its last.
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, ""), 0);
  EXPECT_FALSE(site.Exists("log.txt"));
  std::string backup = site.ReadFile("log.bak");
  EXPECT_EQ(backup.size(), static_cast<size_t>(kCommLogRotateSize + 1));
  EXPECT_EQ(backup.substr(backup.size() - 3), "y\n\n");
  EXPECT_EQ(CommLogAppend(Env::Default(), log, bak, "neu"), 0);
  EXPECT_EQ(site.ReadFile("log.txt"), "neu\n");
}

TEST(CommLogTest, MissingDirectoryDropsTheLineSilently) {
  testing::TestSite site;
  EXPECT_EQ(CommLogAppend(Env::Default(), site.Path("nope/log.txt"), site.Path("nope/log.bak"), "x"), 0);
  EXPECT_FALSE(site.Exists("nope"));
}

TEST(TimeStampTest, BothOrdersLocalTime) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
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
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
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
