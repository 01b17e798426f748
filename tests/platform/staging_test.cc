// Staging directories: creation beside the module, removal of stale ones
// left by killed runs, removal of a whole tree.
#include "platform/staging.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/site.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// A pid that no process has: a child that has ended and been reaped.
pid_t EndedPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(StagingTest, CreatedInsideTheParentWithTheOwnersPid) {
  testing::TestSite site;
  // The parent as the program writes it, with "\".
  std::string parent = site.root() + "\\zusatzmodule\\welcomeboard\\";
  std::string a = CreateStagingDirectory(parent);
  std::string b = CreateStagingDirectory(parent);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  const std::string prefix = site.Path("zusatzmodule/welcomeboard/") + kStagingPrefix +
                             std::to_string(getpid()) + "-";
  EXPECT_TRUE(a.starts_with(prefix)) << a;
  EXPECT_TRUE(a.ends_with("/"));
  EXPECT_TRUE(fs::is_directory(a));
  // Nothing can be created in a directory that does not exist.
  EXPECT_EQ(CreateStagingDirectory(site.Path("zusatzmodule/fehlt")), "");

  site.WriteFile("zusatzmodule/welcomeboard/" + fs::path(a).parent_path().filename().string() +
                     "/sub/Paket.prf",
                 "x");
  fs::create_symlink(site.Path("zusatzmodule/welcomeboard"), a + "link");
  EXPECT_EQ(RemoveTree(a), 0);
  EXPECT_FALSE(fs::exists(a));
  // The link was removed, not followed.
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(RemoveTree(b), 0);
  EXPECT_EQ(RemoveTree(b), 0);  // nothing left to remove
}

TEST(StagingTest, OnlyStaleStagingDirectoriesAreRemoved) {
  testing::TestSite site;
  const std::string dir = "zusatzmodule/ticker/";
  const std::string live = std::to_string(getppid());  // the test's parent runs on
  const std::string dead = std::to_string(EndedPid());
  const std::time_t now = std::time(nullptr);
  struct Case {
    std::string name;
    bool directory;
    int age_seconds;
    bool removed;
  } cases[] = {
      {kStagingPrefix + dead + "-abc123", true, 0, true},            // its run was killed
      {kStagingPrefix + live + "-abc123", true, 0, false},           // its run goes on
      {kStagingPrefix + live + "-old456", true, 7 * 3600, true},     // older than the bound
      {kStagingPrefix + std::to_string(getpid()) + "-own789", true, 0, false},  // our own
      {kStagingPrefix + dead + "-file00", false, 0, false},          // not a directory
      {kStagingPrefix + std::string("x-abc123"), true, 0, false},    // no pid
      {".kelvara-other-" + dead + "-abc123", true, 0, false},        // another name
      {"Modul-" + dead, true, 7 * 3600, false},
  };
  for (const Case& c : cases) {
    const std::string path = site.Path(dir + c.name);
    if (c.directory) {
      site.WriteFile(dir + c.name + "/Paket.prf", "x");
    } else {
      site.WriteFile(dir + c.name, "x");
    }
    timespec times[2] = {{now - c.age_seconds, 0}, {now - c.age_seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  EXPECT_EQ(RemoveStaleStagingDirectories(site.Path(dir), now), 2);
  for (const Case& c : cases) EXPECT_EQ(site.Exists(dir + c.name), !c.removed) << c.name;
}

}  // namespace
}  // namespace kelvara
