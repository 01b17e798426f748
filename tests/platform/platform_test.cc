// The platform layer's interface, on whichever platform the test is built
// for: the POSIX build runs it with the other tests, the Windows build under
// Wine (tests/windows/CMakeLists.txt).  Where the platforms differ by design
// (line ends of text-mode writes, the exit code), each expectation says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/socket.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// A fresh directory of the test's own, removed at the end.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("kelvara-platform-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }

  fs::path dir_;
};

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"..\\zip.exe", "-j", "Firma.prf", "Logo.bmp"},
      {"zip.exe", "Firma Logo.bmp", "", "-"},
      {"C:\\Program Files\\Info-ZIP\\zip.exe", "a\"b", "\"", "\"\""},
      {"zip.exe", "dir\\", "dir with blank\\", "\\\\server\\share\\x.prf", "tab\there"},
      {"zip.exe", "back\\\\\"slash", "\\\"", "Gr\xFC\xDF.bmp"},
  };
  for (const auto& args : cases) {
    std::string line = QuoteCommandLine(args);
    EXPECT_EQ(SplitCommandLine(line), args) << line;
  }
  // Plain arguments stay as they are.
  EXPECT_EQ(QuoteCommandLine({"..\\zip.exe", "-j", "x.prf"}), "..\\zip.exe -j x.prf");
}

TEST(ExitCode, FullResultOnWindowsLowByteOnPosix) {
  EXPECT_EQ(ExitStatusFor(0), 0);
  EXPECT_EQ(ExitStatusFor(550), kWindows ? 550 : 38);
  EXPECT_EQ(ExitStatusFor(256), kWindows ? 256 : 255);
  EXPECT_EQ(ExitStatusFor(-1), kWindows ? -1 : 255);
}

TEST_F(PlatformFiles, AtomicWriteAndRenameReplaceTheTarget) {
  Write("target.txt", "old contents, longer than the new ones");
  ASSERT_TRUE(WriteFileAtomically(Path("target.txt"), "new\r\nbytes\n"));
  EXPECT_EQ(Read("target.txt"), "new\r\nbytes\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  Write("log.txt", "log");
  Write("log.bak", "old backup");
  EXPECT_EQ(RenameFile(Path("log.txt"), Path("log.bak")), 0);
  EXPECT_EQ(Read("log.bak"), "log");
  EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
  EXPECT_NE(RenameFile(Path("log.txt"), Path("log.bak")), 0);
  EXPECT_EQ(RemoveFile(Path("log.bak")), 0);
  EXPECT_NE(RemoveFile(Path("log.bak")), 0);
}

TEST_F(PlatformFiles, TextModeWritesAndRawReads) {
  // An append without "b" (the communication log): CR LF on Windows.
  FILE* f = OpenFile(Path("log.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("eins\nzwei\n", f);
  std::fclose(f);
  EXPECT_EQ(Read("log.txt"), kWindows ? "eins\r\nzwei\r\n" : "eins\nzwei\n");

  // Reads take the bytes as they are ("t" or not); ReadTextLine drops the
  // CR before LF and keeps a lone CR.
  Write("in.txt", "a\r\nb\rc\nd");
  for (const char* mode : {"r", "rt", "rb"}) {
    f = OpenFile(Path("in.txt"), mode);
    ASSERT_NE(f, nullptr) << mode;
    std::string line;
    std::vector<std::string> lines;
    while (ReadTextLine(f, line, 100)) lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\rc\n", "d"})) << mode;
  }

  // A "b" write keeps every byte.
  f = OpenFile(Path("bytes.bin"), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x\ny\r\n", f);
  std::fclose(f);
  EXPECT_EQ(Read("bytes.bin"), "x\ny\r\n");
}

TEST_F(PlatformFiles, DirectoriesNeverOpenAsFiles) {
  fs::create_directories(dir_ / "sub");
  errno = 0;
  EXPECT_EQ(OpenFile(Path("sub"), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(PlatformFiles, FileNamesMatchWithoutCase) {
  Write("ExtPres.Tim", "[ExtPres]\n");
  FILE* f = OpenFile(Path("extpres.TIM"), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(RemoveFile(Path("EXTPRES.tim")), 0);
  EXPECT_FALSE(fs::exists(dir_ / "ExtPres.Tim"));
}

TEST_F(PlatformFiles, ClockFileReplacesTheClockWithTheSameBytes) {
  SetVariable("KELVARA_CLOCK_FILE", Path("clock.txt"));
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 8;
  local.tm_hour = 14;
  local.tm_min = 30;
  local.tm_sec = 5;
  ASSERT_TRUE(SetHostLocalTime(local));
  EXPECT_EQ(Read("clock.txt"), "20261208143005\n");
}

#ifdef _WIN32
// The archiver's start on Windows: the full exit code, and a time-out that
// ends the child through its job.  The child is the exit stand-in, copied
// into the test's directory with the code file beside it.
TEST_F(PlatformFiles, ChildExitCodeAndTimeOut) {
  fs::copy_file(KELVARA_WINDOWS_STANDIN, dir_ / "child.exe");
  Write("child.code", "300");
  ChildStatus st = RunChild(QuoteCommandLine({Path("child.exe"), "-j", "a b.prf"}), 10000);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 300);

  Write("child.code", "7 60000");
  int64_t start = platform::MonotonicMs();
  st = RunChild(Path("child.exe"), 300);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kTimedOut);
  EXPECT_LT(platform::MonotonicMs() - start, 10000);
  // Ended, not left running: its file can go.
  EXPECT_EQ(RemoveFile(Path("child.exe")), 0);

  st = RunChild(Path("missing.exe"), 1000);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kNotStarted);
  EXPECT_NE(st.error, 0);
}
#endif

// A connect that nothing accepts fails at once with the refusal (10061),
// whether the system reports it as writable (POSIX) or in the except set
// (Windows).
TEST(Socket, RefusedConnectIsReportedAtOnce) {
  int error = 0;
  int fd = platform::OpenStreamSocket(&error);
  ASSERT_GE(fd, 0) << error;
  int rc = platform::StartConnect(fd, platform::DottedToAddress("127.0.90.1"), 5010);
  if (rc == 10035) {
    int64_t start = platform::MonotonicMs();
    ASSERT_EQ(platform::WaitSocket(fd, true, 10000, &error), platform::WaitResult::kReady);
    EXPECT_LT(platform::MonotonicMs() - start, 5000);
    rc = platform::PendingError(fd);
  }
  EXPECT_EQ(rc, 10061);
  EXPECT_EQ(platform::CloseSocket(fd), 0);
}

}  // namespace
}  // namespace kelvara
