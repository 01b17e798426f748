// Runs a program on a pseudo-terminal, for tests of what a person at the
// console sees.  The terminal is the program's controlling terminal and
// standard input, and its standard output and/or standard error; the other
// streams go to pipes.
//
//   PtyProcess p({KELVARA_BIN, ...}, site.cwd(), site.env(), /*stdout_on_tty=*/false,
//                /*stderr_on_tty=*/true);
//   ASSERT_TRUE(p.WaitForTty("running", 5000));
//   p.Type("\x03");                       // Ctrl+C: SIGINT to the foreground group
//   ProcessResult r = p.Finish(10000);    // r.out, r.err: what went to the pipes
//   p.tty();                              // every byte written to the terminal
//
// The terminal is 100 columns by 30 rows, passes output bytes unchanged (no
// CR added before LF), does not echo, and turns Ctrl+C into SIGINT.
//
// Programs run as they are, never as a Windows twin (support/process.h): a
// program of this build is not started at all while the Windows build is
// under test (started() is false), so no test checks the Linux program in
// its place.
#ifndef KELVARA_TESTS_SUPPORT_PTY_H_
#define KELVARA_TESTS_SUPPORT_PTY_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace kelvara::testing {

class PtyProcess {
 public:
  static constexpr int kColumns = 100;
  static constexpr int kRows = 30;

  PtyProcess(const std::vector<std::string>& argv, const std::string& cwd,
             const std::vector<std::string>& env, bool stdout_on_tty, bool stderr_on_tty);
  // Kills and reaps the program if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads the outputs until `text` has appeared on the terminal; false when
  // it did not within `timeout_ms`.
  bool WaitForTty(const std::string& text, int timeout_ms);
  // Reads the outputs until `text` has appeared on standard output (a pipe);
  // false when it did not within `timeout_ms`.
  bool WaitForOutput(const std::string& text, int timeout_ms);
  // True while the program has not ended (it is not reaped here).
  bool Running() const;
  // Writes keys to the terminal.
  void Type(const std::string& keys);
  // Reads until the program has ended and closed its outputs (SIGKILL to its
  // session's group after `timeout_ms`); out/err hold the pipes' bytes,
  // exit_status the status (-1 when a signal ended it).
  ProcessResult Finish(int timeout_ms);
  const std::string& tty() const { return tty_; }

 private:
  // One wait for output of at most `timeout_ms`; false when everything is
  // closed.
  bool Pump(int timeout_ms);
  // Pumps until `sink` (tty_ or result_.out) holds `text`, at most
  // `timeout_ms`.
  bool WaitForText(const std::string& sink, const std::string& text, int timeout_ms);

  int master_ = -1;
  int out_ = -1;
  int err_ = -1;
  pid_t pid_ = -1;
  std::string tty_;
  ProcessResult result_;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_PTY_H_
