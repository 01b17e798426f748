// The platform layer's interface, on whichever platform the test is built
// for: the POSIX build runs it with the other tests, the Windows build under
// Wine (tests/windows/CMakeLists.txt).  Where the platforms differ by design,
// each expectation says so.  The paths and files have their own test
// (path_test.cc), as have the exit status (exit_test.cc) and the sockets
// (socket_test.cc).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/clock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/staging.h"
#include "platform/stop.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr bool kWindows = true;
constexpr char kSeparator = '\\';
int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
constexpr bool kWindows = false;
constexpr char kSeparator = '/';
int ProcessId() { return static_cast<int>(getpid()); }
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

// How the Windows build turns the archiver's argument vector into a command
// line; that the child splits it back into the same vector is checked under
// Wine below (ChildGetsEveryArgumentAsGiven).
TEST(CommandLine, QuotesWhatTheRuntimeWouldSplit) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"..\\zip.exe", "-j", "x.prf", "--", "./Firma.prf"}, "..\\zip.exe -j x.prf -- ./Firma.prf"},
      {{"C:\\Program Files\\zip.exe", "Firma Logo.bmp", ""},
       "\"C:\\Program Files\\zip.exe\" \"Firma Logo.bmp\" \"\""},
      {{"zip.exe", "a\"b", "tab\there"}, "zip.exe \"a\\\"b\" \"tab\there\""},
      // Backslashes count only before a quote, the closing one included.
      {{"zip.exe", "dir\\", "dir with blank\\", "x\\\\\"y"},
       "zip.exe dir\\ \"dir with blank\\\\\" \"x\\\\\\\\\\\"y\""},
      {{"zip.exe", "\\\\server\\share\\x.prf", "Gr\xFC\xDF.bmp"},
       "zip.exe \\\\server\\share\\x.prf Gr\xFC\xDF.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteCommandLine(c.args), c.line);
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

// The log's rotation lock: exclusive between two opens of the file, and an
// append through another open is not refused while it is held (on Windows a
// lock of the file's contents would make it fail; there an open for
// appending waits for the other appenders instead, so it lands after the
// holder's line).  The locked file may be renamed while open, and IsFileAt
// follows the file, not its old name.
TEST_F(PlatformFiles, LockIsExclusiveAndAppendsStillLand) {
  FILE* holder = OpenFile(Path("log.txt"), "a");
  ASSERT_NE(holder, nullptr);
  std::setvbuf(holder, nullptr, _IONBF, 0);
  ASSERT_EQ(LockFileExclusive(holder), 0);
  std::atomic<bool> locked{false};
  std::thread other([&] {
    FILE* f = OpenFile(Path("log.txt"), "a");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (std::fputs("other\n", f) >= 0 && LockFileExclusive(f) == 0) locked = true;
    std::fclose(f);
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(locked) << "a second lock was granted while the first was held";

  EXPECT_TRUE(IsFileAt(holder, Path("log.txt")));
  EXPECT_EQ(RenameFile(Path("log.txt"), Path("log.bak")), 0);
  EXPECT_FALSE(IsFileAt(holder, Path("log.txt")));
  EXPECT_TRUE(IsFileAt(holder, Path("log.bak")));
  EXPECT_GE(std::fputs("holder\n", holder), 0);
  std::fclose(holder);  // ends the lock
  other.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(Read("log.bak"), kWindows ? "holder\r\nother\r\n" : "other\nholder\n");
  EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
}

TEST_F(PlatformFiles, StagingDirectoriesLieInTheirParentAndGoWhole) {
  fs::create_directories(dir_ / "modul");
  const std::string parent = Path("modul");
  std::string a = CreateStagingDirectory(parent);
  std::string b = CreateStagingDirectory(parent + kSeparator);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  const std::string prefix = parent + kSeparator + kStagingPrefix + std::to_string(ProcessId()) + "-";
  EXPECT_TRUE(a.starts_with(prefix)) << a;
  EXPECT_EQ(a.back(), kSeparator);
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_EQ(CreateStagingDirectory(Path("fehlt")), "");

  fs::create_directories(a + "sub");
  std::ofstream(a + "sub/Paket.prf") << "x";
  std::ofstream(a + "ExtPres.Tim") << "x";
  fs::permissions(a + "ExtPres.Tim", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(RemoveTree(a), 0);
  EXPECT_FALSE(fs::exists(fs::path(a).parent_path()));
  EXPECT_EQ(RemoveTree(a), 0);  // nothing left to remove
  EXPECT_TRUE(fs::is_directory(b));
  // Only staging directories of runs that are gone (or too old) are stale;
  // our own is not.
  EXPECT_EQ(RemoveStaleStagingDirectories(parent, std::time(nullptr)), 0);
  EXPECT_TRUE(fs::is_directory(b));
}

#ifdef _WIN32
// The archiver's start on Windows: the full exit code, and a time-out that
// ends the child through its job.  The child is the exit stand-in, copied
// into the test's directory with the code file beside it.
TEST_F(PlatformFiles, ChildExitCodeAndTimeOut) {
  fs::copy_file(KELVARA_WINDOWS_STANDIN, dir_ / "child.exe");
  Write("child.code", "300");
  ChildStatus st = RunChild({Path("child.exe"), "-j", "a b.prf"}, 10000);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 300);

  Write("child.code", "7 60000");
  int64_t start = platform::MonotonicMs();
  st = RunChild({Path("child.exe")}, 300);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kTimedOut);
  EXPECT_LT(platform::MonotonicMs() - start, 10000);
  // Ended, not left running: its file can go.
  EXPECT_EQ(RemoveFile(Path("child.exe")), 0);

  st = RunChild({Path("missing.exe")}, 1000);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kNotStarted);
  EXPECT_NE(st.error, 0);
}

// A process of the stand-in that waits `wait_ms` before it ends; its handle.
HANDLE StartWaitingChild(const fs::path& exe, int wait_ms) {
  std::ofstream(fs::path(exe).replace_extension(".code")) << "0 " << wait_ms;
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

void SetAge(const std::string& path, int seconds) {
  HANDLE h = CreateFileW(fs::path(path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
  FILETIME then{t.LowPart, t.HighPart};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
  CloseHandle(h);
}

// Stale staging directories on Windows: the owner's process is asked for
// with OpenProcess; one that has ended counts as gone.
TEST_F(PlatformFiles, OnlyStaleStagingDirectoriesAreRemoved) {
  fs::copy_file(KELVARA_WINDOWS_STANDIN, dir_ / "live.exe");
  fs::copy_file(KELVARA_WINDOWS_STANDIN, dir_ / "dead.exe");
  HANDLE live_process = StartWaitingChild(dir_ / "live.exe", 60000);
  ASSERT_NE(live_process, nullptr);
  HANDLE dead_process = StartWaitingChild(dir_ / "dead.exe", 0);
  ASSERT_NE(dead_process, nullptr);
  WaitForSingleObject(dead_process, 10000);
  const std::string live = std::to_string(GetProcessId(live_process));
  const std::string dead = std::to_string(GetProcessId(dead_process));
  CloseHandle(dead_process);

  const struct {
    std::string name;
    bool directory;
    int age_seconds;
    bool removed;
  } cases[] = {
      {kStagingPrefix + dead + "-abc123", true, 0, true},         // its run was killed
      {kStagingPrefix + live + "-abc123", true, 0, false},        // its run goes on
      {kStagingPrefix + live + "-old456", true, 7 * 3600, true},  // older than the bound
      {kStagingPrefix + std::to_string(ProcessId()) + "-own789", true, 0, false},  // our own
      {kStagingPrefix + dead + "-file00", false, 0, false},       // not a directory
      {kStagingPrefix + std::string("x-abc123"), true, 0, false}, // no pid
      {"Modul-" + dead, true, 7 * 3600, false},
  };
  for (const auto& c : cases) {
    if (c.directory) {
      fs::create_directories(dir_ / c.name);
      Write(c.name + "/Paket.prf", "x");
    } else {
      Write(c.name, "x");
    }
    SetAge(Path(c.name), c.age_seconds);
  }
  EXPECT_EQ(RemoveStaleStagingDirectories(dir_.string(), std::time(nullptr)), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  TerminateProcess(live_process, 0);
  WaitForSingleObject(live_process, 10000);
  CloseHandle(live_process);
}

// The argument vector survives the command line: the stand-in writes the
// arguments it got, each ended by a zero byte.  The program's own path holds
// a blank, and the working directory is not where it lies.
TEST_F(PlatformFiles, ChildGetsEveryArgumentAsGiven) {
  fs::create_directories(dir_ / "with blank");
  fs::copy_file(KELVARA_WINDOWS_STANDIN, dir_ / "with blank" / "child.exe");
  const std::vector<std::string> args = {
      Path("with blank\\child.exe"), "-j", "Firma Logo.bmp", "", "-", "a\"b", "\"", "\"\"",
      "dir\\", "dir with blank\\", "\\\\server\\share\\x.prf", "tab\there", "back\\\\\"slash",
      "Gr\xFC\xDF.bmp", "--", "./-rf"};
  ChildStatus st = RunChild(args, 10000);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited) << st.error;
  std::string expected;
  for (size_t i = 1; i < args.size(); ++i) expected += args[i] + '\0';
  EXPECT_EQ(Read("with blank/child.args"), expected);
}
#endif

}  // namespace
}  // namespace kelvara
