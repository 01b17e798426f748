// Which build of the program the tests check, and how its outputs read.
//
// The Windows build is under test in two ways: a test built for Windows runs
// under Wine and calls the program's code directly (tests/windows), or a
// Linux test driver starts kelvara.exe through Wine because the environment
// variable KELVARA_TEST_WINDOWS names the Windows build's folder
// (scripts/windows.sh sets it, support/process.h starts the program).
// Either way the program writes its console and the communication log in
// text mode (CR LF, W2) and exits with its full result (W3).
//
// Platform-neutral: the unit test support built for both systems.
#ifndef KELVARA_TESTS_SUPPORT_TESTED_BUILD_H_
#define KELVARA_TESTS_SUPPORT_TESTED_BUILD_H_

#include <gtest/gtest.h>

#include <string>

namespace kelvara::testing {

// The Windows build's folder when a Linux test driver starts its programs
// (KELVARA_TEST_WINDOWS), else empty.
std::string WindowsBuildUnderTest();

// The signal a test sends to stop a run: `posix` for the POSIX build,
// SIGINT for the Windows build (under Wine a Windows program receives SIGINT
// as Ctrl+C, the one stop it can be given from outside; SIGTERM and SIGHUP
// end the Wine process outright).
int StopBy(int posix);

// The log's last line of a run stopped by `signal`.
std::string StopLine(int signal);

// An absolute POSIX path as the program under test names it in a message:
// unchanged, or for the Windows build started through Wine on drive Z:
// ("/tmp/x" is "Z:\tmp\x").
std::string PathAsTheProgramNamesIt(const std::string& posix);

// True when the program's code under test is the Windows build's: the test
// itself is built for Windows, or it starts the Windows build's programs.
bool WindowsProgramUnderTest();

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
#define KELVARA_SKIP_ON_WINDOWS_BUILD(why)                                     \
  do {                                                                         \
    if (::kelvara::testing::WindowsProgramUnderTest()) GTEST_SKIP() << (why); \
  } while (0)

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TESTED_BUILD_H_
