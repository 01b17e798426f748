/*
 * Runs one job against many terminals as child processes, at most settings_.parallel at a time,
 * and turns each child's end into a Run record that an Observer sees. RunAll owns the loop: it
 * starts runs in list order, then sleeps on the signal descriptor and the children's end
 * descriptors until something falls due. After each wakeup it handles stop signals, reaps
 * children, enforces time limits and kills, and ticks the observer. Start and Finish are linked
 * through Active entries and the output files named by OutputPath. Finish reads those files and
 * derives result, state and reason with ResultOf and ReasonOf.
 */
#include "fleet.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "base/result_codes.h"
#include "platform/path.h"
#include "platform/scratch_dir.h"
#include "platform/signal_watch.h"
#include "platform/socket.h"

namespace kelvara::fleet {

namespace {

// Without a descriptor per child (old kernels) the loop looks this often.
constexpr int kReapPollMs = 50;

}  // namespace

const char* StateWord(RunState state) {
  switch (state) {
    case RunState::kWaiting: return "waiting";
    case RunState::kRunning: return "running";
    case RunState::kOk: return "ok";
    case RunState::kFailed: return "failed";
    case RunState::kTimedOut: return "timed-out";
    case RunState::kInterrupted: return "interrupted";
    case RunState::kNotStarted: return "not-started";
    case RunState::kSkipped: return "skipped";
  }
  // Reached only for a value outside the listed states.
  return "?";
}

// A signal gives 128 + signal. Otherwise the last line that is exactly "Ergebnis: " and an
// integer, optionally ending in CR, wins over the exit code: "x\nErgebnis: 3\r\n" with exit code 1
// gives 3. "Ergebnis: 3 x" does not count.
int ResultOf(const ChildEnd& end, std::string_view error_text) {
  if (end.signaled) return 128 + end.signal;
  constexpr std::string_view kPrefix = "Ergebnis: ";
  size_t pos = error_text.size();
  while (pos > 0) {
    // Searching from pos - 1 skips the match found in the previous round. The break at found == 0
    // keeps pos from reaching 0 and wrapping around.
    size_t found = error_text.rfind(kPrefix, pos - 1);
    if (found == std::string_view::npos) break;
    // Only a prefix at the start of a line counts, so "xErgebnis: 3" is passed over.
    if (found == 0 || error_text[found - 1] == '\n') {
      std::string_view digits = error_text.substr(found + kPrefix.size());
      int value = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      const char* end_of_text = digits.data() + digits.size();
      if (ptr < end_of_text && *ptr == '\r') ++ptr;  // a CR LF line end
      if (ec == std::errc() && (ptr == end_of_text || *ptr == '\n'))
        return value;
    }
    if (found == 0) break;
    pos = found;
  }
  return end.exit_code;
}

// Takes the last line starting "kelvara: " and strips that prefix, a CR, a leading "<terminal>: "
// and a trailing " (result N)". Result 4 with "kelvara: t1: disk full (result 2)" gives
// ResultMeaning(4) + "; before that: disk full". With "(result 4)" it gives just "disk full". If
// no such line is found, or nothing is left after stripping, it gives ResultMeaning(result).
std::string ReasonOf(std::string_view terminal, std::string_view error_text, int result) {
  constexpr std::string_view kPrefix = "kelvara: ";
  std::string_view line;
  bool found = false;
  for (size_t start = 0; start < error_text.size();) {
    size_t end = error_text.find('\n', start);
    if (end == std::string_view::npos) end = error_text.size();
    std::string_view candidate = error_text.substr(start, end - start);
    if (candidate.starts_with(kPrefix)) {
      line = candidate;
      found = true;
    }
    start = end + 1;
  }
  std::string meaning = ResultMeaning(result);
  if (!found) return meaning;
  line.remove_prefix(kPrefix.size());
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!terminal.empty() && line.starts_with(terminal) &&
      line.substr(terminal.size()).starts_with(": "))
    line.remove_prefix(terminal.size() + 2);
  std::optional<int> said;
  size_t open = line.rfind(" (result ");
  if (open != std::string_view::npos && line.ends_with(')')) {
    // open + 9 skips the nine characters of " (result ", and the closing ')' is excluded.
    std::string_view digits = line.substr(open + 9, line.size() - 1 - (open + 9));
    int value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must be non-empty and fully consumed; "(result 2x)" leaves the line whole.
    if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty()) {
      said = value;
      line = line.substr(0, open);
    }
  }
  if (line.empty()) return meaning;
  std::string reason(line);
  if (said && *said != result) reason = meaning + "; before that: " + reason;
  if (reason.size() > kMaxReasonBytes) reason.resize(kMaxReasonBytes);
  return reason;
}

// Lowercase letters, digits, '.', '-' and '_' pass through; every other byte becomes %XX, so
// "Ab/1" gives "%41b%2F1". '%' is itself escaped, so two different terminal names never share a
// file name.
std::string FileNameFor(std::string_view terminal) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (char c : terminal) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                 c == '_';
    if (plain) {
      name += c;
    } else {
      unsigned char u = static_cast<unsigned char>(c);
      name += '%';
      name += kHex[u >> 4];
      name += kHex[u & 0xF];
    }
  }
  return name;
}

// A case-insensitive glob over the whole name. On a mismatch it returns to just after the last '*'
// and lets that star take one more character, so "T*3" matches "t13". Trailing stars may match
// nothing.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Iterative glob with one backtracking point for the last "*".
  size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Fleet::Active {
  size_t index = 0;
  std::unique_ptr<ChildProcess> child;
  // -1 means no kill is scheduled.
  int64_t kill_at_ms = -1;  // SIGKILL when still running by then (after a SIGTERM or stop)
  bool killed = false;      // the SIGKILL went out
};

Fleet::Fleet(Settings settings, const std::vector<std::string>& terminals)
    : settings_(std::move(settings)) {
  for (const std::string& t : terminals) {
    Run run;
    run.terminal = t;
    runs_.push_back(std::move(run));
  }
}

// Kept outputs are named by terminal; otherwise by index, as in "run-3.out".
std::string Fleet::OutputPath(size_t index, const char* extension) const {
  std::string name = settings_.keep_output ? FileNameFor(runs_[index].terminal)
                                           : "run-" + std::to_string(index);
  return settings_.output_dir + "/" + name + extension;
}

void Fleet::Start(size_t index, std::vector<Active>& active, Observer& observer) {
  Run& run = runs_[index];
  // The terminal goes right after the job's first word, so settings_.job must not be empty.
  std::vector<std::string> argv{settings_.kelvara, settings_.job[0], run.terminal};
  argv.insert(argv.end(), settings_.job.begin() + 1, settings_.job.end());
  auto child = std::make_unique<ChildProcess>();
  run.start_ms = platform::MonotonicMs();
  std::vector<std::string> variables;
  if (settings_.keep_output && settings_.run_log)
    variables.push_back("KELVARA_RUN_LOG=" + OutputPath(index, ".log"));
  int error =
      child->Start(argv, OutputPath(index, ".out"), OutputPath(index, ".err"), variables);
  // A run that cannot start is reported finished at once and never enters `active`.
  if (error != 0) {
    run.state = RunState::kNotStarted;
    run.result = kResultNotStarted;
    run.exit_status = kResultNotStarted;
    run.reason = ResultMeaning(kResultNotStarted) + ": " + std::strerror(error);
    observer.Finished(run);
    return;
  }
  run.state = RunState::kRunning;
  active.push_back(Active{index, std::move(child)});
}

void Fleet::Finish(Active& a, const ChildEnd& end, Observer& observer) {
  Run& run = runs_[a.index];
  // Seconds are measured when the child is reaped.
  run.seconds = static_cast<double>(platform::MonotonicMs() - run.start_ms) / 1000.0;
  std::string error_text = ReadWholeFile(OutputPath(a.index, ".err"));
  run.output = ReadWholeFile(OutputPath(a.index, ".out"));
  if (run.output.size() > kMaxOutputBytes) {
    run.output.resize(kMaxOutputBytes);
    run.output_truncated = true;
  }
  if (!settings_.keep_output) {
    // Read and done with, so a large fleet piles up no files; one that stays
    // goes with the scratch directory at the end.
    (void)RemoveFile(OutputPath(a.index, ".out"));
    (void)RemoveFile(OutputPath(a.index, ".err"));
  }
  // result may come from the "Ergebnis: " line, while exit_status always stays the raw end.
  run.result = ResultOf(end, error_text);
  run.exit_status = end.signaled ? 128 + end.signal : end.exit_code;
  // A run that got its signal just as it finished well counts as done.
  if (run.result == 0) {
    run.state = RunState::kOk;
  } else if (run.time_limit_hit) {
    run.state = RunState::kTimedOut;
  } else if (run.stop_sent) {
    run.state = RunState::kInterrupted;
  } else {
    run.state = RunState::kFailed;
  }
  if (run.state != RunState::kOk) {
    run.reason = ReasonOf(run.terminal, error_text, run.result);
    if (run.state == RunState::kTimedOut) run.reason = "time limit reached: " + run.reason;
    if (run.state == RunState::kInterrupted) run.reason = "stopped: " + run.reason;
  }
  // settings_.killed is told only when this fleet's own SIGKILL ended the child.
  if (a.killed && end.signaled && end.signal == SIGKILL && settings_.killed) settings_.killed(run);
  observer.Finished(run);
  // Told: a large fleet holds no one's output to its end.
  std::string().swap(run.output);
}

// Returns the first stop signal, or 0 when none came.
int Fleet::RunAll(Observer& observer) {
  SignalWatch signals;
  const int64_t started_ms = platform::MonotonicMs();
  std::vector<Active> active;
  size_t next = 0;
  int stop_signal = 0;
  bool killed_all = false;

  for (;;) {
    while (stop_signal == 0 && next < runs_.size() &&
           active.size() < static_cast<size_t>(settings_.parallel))
      Start(next++, active, observer);
    // After a stop the loop keeps going until every running child is reaped.
    if (active.empty() && (stop_signal != 0 || next >= runs_.size())) break;

    // Sleep until a run ends, a signal comes, a limit falls due or the
    // display wants to redraw.
    int64_t now = platform::MonotonicMs();
    int64_t wake = -1;
    auto wake_at = [&](int64_t at) { wake = wake < 0 ? at : std::min(wake, at); };
    // Index 0 is the signal descriptor, which the stop check after the wait relies on.
    std::vector<int> fds{signals.fd()};
    bool polling = false;
    for (const Active& a : active) {
      fds.push_back(a.child->end_fd());
      // A child without an end descriptor makes the loop wake every kReapPollMs to check on it.
      if (a.child->end_fd() < 0) polling = true;
      const Run& run = runs_[a.index];
      // The time-limit deadline counts only until a stop is sent; after that kill_at_ms governs.
      if (!run.stop_sent && settings_.time_limit_ms > 0)
        wake_at(run.start_ms + settings_.time_limit_ms);
      if (a.kill_at_ms >= 0) wake_at(a.kill_at_ms);
    }
    if (observer.TickIntervalMs() >= 0) wake_at(now + observer.TickIntervalMs());
    if (polling) wake_at(now + kReapPollMs);
    // A deadline already past gives 0. It waits without limit only when there is no deadline, no
    // tick and no polling.
    int timeout = wake < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, wake - now));
    std::vector<size_t> ready = WaitReadable(fds, timeout);
    now = platform::MonotonicMs();

    // A stop request: no more starts, the running ones get the same signal
    // so they clean up; a second one, or the grace period, kills them.
    if (!ready.empty() && ready.front() == 0) {
      int signal = signals.Take();
      // The first signal is passed to every child with a grace period. A second one kills them all
      // at once, and any later ones change nothing.
      if (signal != 0 && stop_signal == 0) {
        stop_signal = signal;
        for (Active& a : active) {
          a.child->Signal(signal);
          runs_[a.index].stop_sent = true;
          a.kill_at_ms = now + settings_.grace_ms;
        }
      } else if (signal != 0 && !killed_all) {
        killed_all = true;
        for (Active& a : active) a.kill_at_ms = now;
      }
    }

    // An erased entry keeps k in place, so the next entry is not skipped.
    for (size_t k = 0; k < active.size();) {
      Active& a = active[k];
      Run& run = runs_[a.index];
      ChildEnd end;
      // Reaping comes first, so a child that has already ended is neither signaled nor killed.
      if (a.child->TryReap(end)) {
        Finish(a, end, observer);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (!run.stop_sent && settings_.time_limit_ms > 0 &&
          now - run.start_ms >= settings_.time_limit_ms) {
        a.child->Signal(SIGTERM);
        run.stop_sent = true;
        run.time_limit_hit = true;
        a.kill_at_ms = now + settings_.grace_ms;
      }
      // Checked in the same pass, so with grace_ms 0 a child signaled just above is killed at
      // once.
      if (a.kill_at_ms >= 0 && now >= a.kill_at_ms) {
        a.child->Kill();
        a.kill_at_ms = -1;
        a.killed = true;
      }
      ++k;
    }
    observer.Tick(runs_, now);
  }
  // Only a stop leaves runs from `next` on; otherwise `next` already equals the run count.
  for (size_t i = next; i < runs_.size(); ++i) {
    runs_[i].state = RunState::kSkipped;
    runs_[i].reason = "not started: the fleet was stopped first";
  }
  seconds_ = static_cast<double>(platform::MonotonicMs() - started_ms) / 1000.0;
  return stop_signal;
}

}  // namespace kelvara::fleet
