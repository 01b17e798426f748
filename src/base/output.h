// Output: the two outputs of a run and its clock stamps.
//
// Every run writes to the communication log (always) and to the console
// (partly always, partly only in debug mode).  Output owns the log's paths,
// the debug switch and the time-stamp service, and reaches the files and the
// clock through the run's Env.  Console texts go to standard output through
// base/console.h; the notice of long waits goes to standard error
// (base/wait_notice.h).
#ifndef KELVARA_BASE_OUTPUT_H_
#define KELVARA_BASE_OUTPUT_H_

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

class Output {
 public:
  explicit Output(Env& env) : env_(env) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends one line to the communication log (a log that cannot be written
  // loses the line; the run goes on).
  void Log(std::string_view text) { (void)CommLogAppend(env_, log_path_, backup_path_, text); }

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
  bool debug_ = false;
  TimeStamper stamper_;
  WaitNotice wait_notice_;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_OUTPUT_H_
