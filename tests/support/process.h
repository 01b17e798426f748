// Runs a program as a child process and collects its output and exit status,
// in one call (RunProcess) or in the background (ChildProcess).
//
// The Windows build under test: when the environment variable
// KELVARA_TEST_WINDOWS names the Windows build's folder (scripts/windows.sh
// sets it), a program of this build (kelvara, kelvara-ini, kelvara-faulty)
// is started as the .exe of the same name in that folder, under Wine
// (scripts/wine-run.sh), through the small launcher kelvara-exitcode.exe that
// hands back the full 32-bit exit code.  Its standard output and error are
// read with CR LF as LF (the program writes them in text mode), so the same
// assertions hold for both builds.  Every other program (the simulator,
// unzip, ...) runs as it is.
#ifndef KELVARA_TESTS_SUPPORT_PROCESS_H_
#define KELVARA_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/tested_build.h"

namespace kelvara::testing {

// The texts as an argv- or envp-style array ending in a null pointer; the
// pointers stay valid while `strings` is unchanged.
inline std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct ProcessResult {
  // 0..255 on POSIX, the full exit code of the Windows build; -1 when it did
  // not exit normally.
  int exit_status = -1;
  // The program ended by itself (on Windows -1 is also an exit code).
  bool exited = false;
  std::string out;       // standard output, bytes as written
  std::string err;       // standard error
  // kelvara's failure line ("kelvara: <terminal>: <step>: <cause> (result
  // N)"), without its line end, taken out of `err` by TakeFailureLine; empty
  // when there is none.
  std::string failure;
};

// Moves kelvara's failure line (the last line of standard error that
// begins with "kelvara: " and is no warning) from r.err to r.failure, so a
// test compares the rest of standard error as it always was and the line on
// its own.
void TakeFailureLine(ProcessResult& r);

// The test's own environment with `env` entries NAME=value added or
// replacing those of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env);

// True when argv's program is started as its Windows twin under Wine (see
// above): the Windows build is under test and the program is one of this
// build's (kelvara, kelvara-ini, kelvara-faulty).
bool StartsWindowsTwin(const std::vector<std::string>& argv);

// argv[0] is the program path.  `env` entries NAME=value are added to (or
// replace in) the test's own environment.  Runs in `cwd` (empty: the test's).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env = {});

// The processes of a process group that have not ended (zombies have).
int LiveProcessesInGroup(pid_t group);

// A program running in the background, for tests that act on a running
// process (signals) or run many at once.  Standard output and error go to
// files of its own; arguments as for RunProcess.  The destructor kills
// (SIGKILL) and reaps a child that still runs, and removes the files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's pid; -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Sends a signal while the child has not been reaped.  For the Windows
  // build under Wine it goes to the launcher and the program both (their
  // process group): Wine hands SIGINT to a Windows program as Ctrl+C, and
  // SIGKILL ends each.
  void Signal(int signal) const;
  // Waits up to timeout_ms (negative: without end) for the child to end;
  // then its output and exit status (-1 when a signal ended it), otherwise
  // nullopt.  Once ended, every further call returns the same result.
  std::optional<ProcessResult> Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  std::string dir_;
  bool windows_ = false;  // started through the exit-code launcher
  std::optional<ProcessResult> result_;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_PROCESS_H_
