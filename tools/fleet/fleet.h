// The runs of one fleet job: which terminal, in what state, with what result,
// and the loop that starts them (at most N at once), watches their time
// limits, passes a stop request on to them and collects their results.
//
// Every run is an ordinary kelvara process in the fleet's working directory;
// its standard output and error go into files (kept unless told otherwise),
// from which the full result, the reason of a failure and the run's output
// are read: kelvara exits with 8 bits and writes "Ergebnis: <result>" to
// standard error when the result does not fit, and one failure line
// "kelvara: <terminal>: <step>: <cause> (result N)" before it.
#ifndef KELVARA_TOOLS_FLEET_FLEET_H_
#define KELVARA_TOOLS_FLEET_FLEET_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/children.h"

namespace kelvara::fleet {

enum class RunState {
  kWaiting,     // not started yet
  kRunning,     // started, not ended
  kOk,          // ended with result 0
  kFailed,      // ended with another result
  kTimedOut,    // cut off at the per-run time limit
  kInterrupted, // stopped because the fleet was stopped (Ctrl+C, SIGTERM, SIGHUP)
  kNotStarted,  // the process could not be started (result 127)
  kSkipped,     // never started because the fleet was stopped first
};

// "ok", "failed", "timed-out", "interrupted", "not-started", "skipped", and
// "waiting" / "running".
const char* StateWord(RunState state);

// The result of a run that could not be started.
constexpr int kResultNotStarted = 127;

// How much of a run's standard output is kept in its Run (and JSON line).
constexpr size_t kMaxOutputBytes = 1 << 20;

struct Run {
  std::string terminal;
  RunState state = RunState::kWaiting;
  int result = 0;       // kelvara's full result (128 + signal when killed)
  int exit_status = 0;  // the process's exit status (128 + signal when killed)
  double seconds = 0;   // wall time of the run
  // Why it did not succeed (ReasonOf; with the time limit or a stop said
  // first); empty for a run that succeeded or never started.
  std::string reason;
  // Its standard output, at most kMaxOutputBytes; only while the observer
  // hears of its end (Observer::Finished), emptied after.
  std::string output;
  bool output_truncated = false; // the output was longer
  // While running.
  int64_t start_ms = 0;
  bool stop_sent = false;  // a stop request or the time limit's SIGTERM went out
  bool time_limit_hit = false;
};

// Told about every run that ends, and woken regularly while runs are going.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Finished(const Run& run) = 0;
  virtual void Tick(const std::vector<Run>& runs, int64_t now_ms) = 0;
  // How often Tick wants to be called (ms); negative: only on events.
  virtual int TickIntervalMs() const = 0;
};

struct Settings {
  std::string kelvara;                 // the program to start
  std::vector<std::string> job;        // User, Typ, Profil, QuellDatei, Schema [, /D]
  int parallel = 8;
  int64_t time_limit_ms = 0;           // 0: none
  int64_t grace_ms = 10000;
  std::string output_dir;              // where the runs' outputs go
  bool keep_output = false;            // name them by terminal and keep them
  // Set KELVARA_RUN_LOG for each run to <output_dir>/<name>.log (with
  // keep_output): the run's own copy of its lines in the shared log.
  bool run_log = false;
  // Called for a run the fleet had to kill (SIGKILL after the grace period
  // or a second stop request) once it is reaped, before the observer hears
  // of it: the run could not write its row's end itself.  May be empty.
  std::function<void(const Run&)> killed;
};

class Fleet {
 public:
  Fleet(Settings settings, const std::vector<std::string>& terminals);

  // Runs every terminal's job.  Returns 0 when all ran, or the number of the
  // signal that stopped the fleet (the runs still going got it too; those not
  // started are kSkipped).
  int RunAll(Observer& observer);

  const std::vector<Run>& runs() const { return runs_; }
  // Wall time of RunAll, from the first start to the last run's end.
  double seconds() const { return seconds_; }

 private:
  struct Active;
  void Start(size_t index, std::vector<Active>& active, Observer& observer);
  void Finish(Active& a, const ChildEnd& end, Observer& observer);
  std::string OutputPath(size_t index, const char* extension) const;

  Settings settings_;
  std::vector<Run> runs_;
  double seconds_ = 0;
};

// A run's result from how it ended and its standard error: the value of the
// last "Ergebnis: " line (its line end LF or CR LF), else the exit status;
// 128 + signal when a signal ended it.
int ResultOf(const ChildEnd& end, std::string_view error_text);

// Why a run with `result` (not 0) failed, from its standard error: the last
// line that starts with "kelvara: ", without that prefix, the terminal's
// name and ": " after it, and a trailing " (result N)".  When N is not the
// run's result (the run was killed after it wrote the line) the result's
// meaning comes first, then "; before that: " and the line.  Without such a
// line: ResultMeaning(result).  At most kMaxReasonBytes bytes.
std::string ReasonOf(std::string_view terminal, std::string_view error_text, int result);
constexpr size_t kMaxReasonBytes = 1000;

// The file name (without extension) of a terminal's outputs in --output-dir:
// lowercase ASCII letters, digits, ".", "-" and "_" stay; every other byte
// (uppercase letters too) becomes "%" and two uppercase hex digits ("LAGER 1"
// gives "%4C%41%47%45%52%201").  Different names give different file names,
// also on a file system that ignores letter case, and the name can be read
// back from the file name.
std::string FileNameFor(std::string_view terminal);

// Shell-style match of `name` against `pattern` ("*" any run of characters,
// "?" one character), letters compared without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_FLEET_H_
