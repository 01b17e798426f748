// Opening files never blocks, and what is read must be a regular file.
#include "platform/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/site.h"

namespace kelvara {
namespace {

TEST(OpenFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  testing::TestSite site;
  site.WriteFile("plain.txt", "data");
  ASSERT_EQ(mkfifo(site.Path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* mode;
    int error;  // 0: opens
  } cases[] = {
      {site.Path("plain.txt"), "rb", 0},
      {site.Path("plain.txt"), "rt", 0},
      {site.Path("PLAIN.TXT"), "r", 0},  // matched without regard to case
      {site.Path("plain.txt"), "a", 0},
      {site.Path("missing.txt"), "r", ENOENT},
      {site.Path("zusatzmodule"), "rb", EISDIR},
      {site.Path("zusatzmodule"), "a", EISDIR},
      // A FIFO without a writer, a device: not read, and no wait.
      {site.Path("pipe"), "rb", EINVAL},
      {"/dev/zero", "rb", EINVAL},
      // Written, a device is taken; a FIFO without a reader fails at once.
      {"/dev/null", "a", 0},
      {site.Path("pipe"), "a", ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.mode);
    errno = 0;
    FILE* f = OpenFile(c.path, c.mode);
    if (c.error == 0) {
      ASSERT_NE(f, nullptr) << std::strerror(errno);
      std::fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      if (f) std::fclose(f);
    }
  }
  // What was opened reads and appends as a stream should.
  FILE* f = OpenFile(site.Path("plain.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("+more", f);
  std::fclose(f);
  EXPECT_EQ(site.ReadFile("plain.txt"), "data+more");
}

}  // namespace
}  // namespace kelvara
