// Opening files never blocks, and what is read must be a regular file.
#include "platform/path.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/site.h"

namespace kelvara {
namespace {

struct Case {
  std::string path;
  const char* mode;
  int error;  // 0: opens
};

#ifdef _WIN32
// A named pipe whose server waits for a client that never writes, for as
// long as the object lives.
class WaitingPipe {
 public:
  WaitingPipe()
      : name_("\\\\.\\pipe\\kelvara-open-file-" + std::to_string(GetCurrentProcessId())),
        handle_(CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                 PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr)) {}
  ~WaitingPipe() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE handle_;
};
#endif

TEST(OpenFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  testing::TestSite site;
  site.WriteFile("plain.txt", "data");
  std::vector<Case> cases = {
      {site.Path("plain.txt"), "rb", 0},
      {site.Path("plain.txt"), "rt", 0},
      {site.Path("PLAIN.TXT"), "r", 0},  // matched without regard to case
      {site.Path("plain.txt"), "a", 0},
      {site.Path("missing.txt"), "r", ENOENT},
      {site.Path("zusatzmodule"), "rb", EISDIR},
      {site.Path("zusatzmodule"), "a", EISDIR},
  };
#ifdef _WIN32
  // A pipe whose other end never writes, a device: not read, and no wait.
  WaitingPipe pipe;
  ASSERT_TRUE(pipe.ok());
  cases.push_back({pipe.name(), "rb", EINVAL});
  cases.push_back({"NUL", "rb", EINVAL});
  // Written, a device is taken.
  cases.push_back({"NUL", "a", 0});
#else
  ASSERT_EQ(mkfifo(site.Path("pipe").c_str(), 0600), 0);
  // A FIFO without a writer, a device: not read, and no wait.
  cases.push_back({site.Path("pipe"), "rb", EINVAL});
  cases.push_back({"/dev/zero", "rb", EINVAL});
  // Written, a device is taken; a FIFO without a reader fails at once.
  cases.push_back({"/dev/null", "a", 0});
  cases.push_back({site.Path("pipe"), "a", ENXIO});
#endif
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
