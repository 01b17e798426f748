// Output: the two outputs of a run and its clock stamps.
//
// Every run writes to the communication log (always) and to the console
// (partly always, partly only in debug mode).  Output owns the log's paths,
// the debug switch and the time-stamp service, and reaches the files and the
// clock through the run's Env.  Console texts go to standard output through
// base/console.h; the notice of long waits goes to standard error
// (base/wait_notice.h).
//
// It also keeps what a person is told on standard error: the step the run is
// at and, once something decides a failed result, that step and the cause in
// words (the run's failure line, written when the run ends), and warnings
// that do not end the run.
#ifndef KELVARA_BASE_OUTPUT_H_
#define KELVARA_BASE_OUTPUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/comm_log.h"
#include "base/time_stamp.h"
#include "base/wait_notice.h"
#include "platform/env.h"

namespace kelvara {

constexpr const char* kCommLogPath = "..\\..\\Quorivant_php\\log\\TermCommLog.txt";
constexpr const char* kCommLogBackupPath = "..\\..\\Quorivant_php\\log\\TermCommLog.bak";

// A failed result's step ("connect to port 5010", "login", "command
// SETTIME", "transfer of app.bin", "database", ...) and cause in words.
struct Failure {
  std::string step;
  std::string cause;
};

class Output {
 public:
  explicit Output(Env& env) : env_(env) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends one line to the communication log, and to the run's own copy
  // when one is set.  A log that cannot be opened loses the line; the first
  // time, a warning says so (the run goes on).
  void Log(std::string_view text);

  // A second file that gets every line this run writes to the log (the
  // shared log interleaves the lines of runs side by side).  Empty: none.
  void SetRunLog(std::string path) { run_log_path_ = std::move(path); }

  // The step the run is at from now on (see Failure).
  void SetStep(std::string step) { step_ = std::move(step); }
  const std::string& step() const { return step_; }
  // Why the result fails, at the current step or at `step`.  The latest
  // call stands: a later failure is the one that ended the run.
  void Fail(std::string cause) { failure_ = Failure{step_, std::move(cause)}; }
  void Fail(std::string step, std::string cause) {
    failure_ = Failure{std::move(step), std::move(cause)};
  }
  // A refusal that is the normal course (a module the terminal lacks) is no
  // failure after all.
  void ClearFailure() { failure_.reset(); }
  const std::optional<Failure>& failure() const { return failure_; }

  // "kelvara: warning: <text>" on standard error, for what a person should
  // know although the run goes on.
  void Warn(std::string_view text);

  // The current time as 14 digits (see FormatTimeStamp); an unknown pattern
  // gives the previous stamp.
  std::string TimeStamp(std::string_view pattern, int offset) {
    return stamper_.Stamp(pattern, offset, env_.CurrentTime());
  }
  // yyyymmddhhminss, host local time: the stamp of every status-row write.
  std::string Now() { return TimeStamp("yyyymmddhhminss", -1); }

  // Debug mode ("/D"): the console traces are on.
  bool debug() const { return debug_; }
  void set_debug(bool on) { debug_ = on; }

  // For tests and tools that keep their log elsewhere.
  void SetLogPaths(std::string log, std::string backup) {
    log_path_ = std::move(log);
    backup_path_ = std::move(backup);
  }

  // The notice of the run's long waits (base/wait_notice.h); null when it
  // is not shown: standard error is no terminal, or debug mode is on.
  WaitNotice* wait_notice() { return !debug_ && wait_notice_.Shown() ? &wait_notice_ : nullptr; }

  Env& env() { return env_; }

 private:
  Env& env_;
  std::string log_path_ = kCommLogPath;
  std::string backup_path_ = kCommLogBackupPath;
  std::string run_log_path_;
  bool debug_ = false;
  bool log_warned_ = false;
  std::string step_;
  std::optional<Failure> failure_;
  TimeStamper stamper_;
  WaitNotice wait_notice_;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_OUTPUT_H_
