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

TEST(CommLogTest, MissingDirectoryDropsTheLineAndSaysSo) {
  testing::TestSite site;
  EXPECT_EQ(CommLogAppend(Env::Default(), site.Path("nope/log.txt"), site.Path("nope/log.bak"), "x"),
            kCommLogNotOpened);
  EXPECT_FALSE(site.Exists("nope"));
}

}  // namespace
}  // namespace kelvara
