// Runs a program as a child process and collects its output and exit status.
//
// The Windows build under test: when the environment variable
// KELVARA_TEST_WINDOWS names the Windows build's folder (scripts/windows.sh
// sets it), RunProcess starts a program of this build (kelvara, kelvara-ini,
// kelvara-faulty) as the .exe of the same name in that folder, under Wine
// (scripts/wine-run.sh), through the small launcher kelvara-exitcode.exe that
// hands back the full 32-bit exit code.  Its standard output and error are
// read with CR LF as LF (the program writes them in text mode), so the same
// assertions hold for both builds.  Every other program (the simulator,
// unzip, ...) runs as it is.
#ifndef KELVARA_TESTS_SUPPORT_PROCESS_H_
#define KELVARA_TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

namespace kelvara::testing {

struct ProcessResult {
  // 0..255 on POSIX, the full exit code of the Windows build; -1 when it did
  // not exit normally.
  int exit_status = -1;
  // The program ended by itself (on Windows -1 is also an exit code).
  bool exited = false;
  std::string out;       // standard output, bytes as written
  std::string err;       // standard error
};

// argv[0] is the program path.  `env` entries NAME=value are added to (or
// replace in) the test's own environment.  Runs in `cwd` (empty: the test's).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env = {});

// The Windows build's folder when it is under test, else empty.
std::string WindowsBuildUnderTest();

// A file the program under test wrote in text mode (the communication log),
// read as written on POSIX: on Windows every CR LF reads as LF.
std::string TextModeFile(const std::string& bytes);

// What the program under test exits with for a run's result: the full result
// on Windows; on POSIX its low byte, 255 for a nonzero result whose low byte
// is 0.
int ExitFor(int result);
// What it writes to standard error at the end for that result: on POSIX
// "Ergebnis: <result>\n" when the result lies outside 0..255, else nothing.
std::string ResultLine(int result);

// For a test that cannot run against the Windows build: skips it there,
// with the reason.
#define KELVARA_SKIP_ON_WINDOWS_BUILD(why)                                            \
  do {                                                                                \
    if (!::kelvara::testing::WindowsBuildUnderTest().empty()) GTEST_SKIP() << (why); \
  } while (0)

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_PROCESS_H_
