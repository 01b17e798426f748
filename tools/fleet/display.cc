/*
 * Turns the fleet's run events into finished lines, a live status block and JSON lines, and waits
 * on an output only at the very end. Finished sends each run's JSON line straight to the JSON
 * output and its text line through AddLine. In live mode AddLine holds lines in pending_lines_
 * until DrawBlock prints them above a freshly drawn block; otherwise it writes them at once. Tick
 * flushes queued bytes, latches output failures and redraws at most every kRedrawMs, and only
 * while the human output has nothing queued. block_lines_ carries the height of the last block so
 * the next draw can move up over it, and Summary, called last, erases it and drains both outputs.
 */
#include "display.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "platform/tty.h"
#include "retry.h"

namespace kelvara::fleet {

namespace {

// Caps the name column so one long terminal name does not widen every row; a longer name is not
// cut, Padded just adds no spaces to it.
constexpr size_t kMaxNameWidth = 40;

bool Succeeded(const Run& run) { return run.state == RunState::kOk; }

// Waiting, running and skipped runs have no result yet, so JSON gives them nulls and the summary's
// "Not ok" list passes over them.
bool Ended(const Run& run) {
  return run.state != RunState::kWaiting && run.state != RunState::kRunning &&
         run.state != RunState::kSkipped;
}

// Never truncates: Padded("abc", 5) gives "abc  ", while Padded("abcdef", 5) gives "abcdef"
// unchanged.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Any other number comes out as, for example, "signal 3".
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace

// The width starts at 8 and grows to the widest name as shown: names of 5 and 23 bytes give 23,
// and one of 60 bytes gives 40.
Display::Display(DisplayOutputs outputs, ProgressReader progress, const std::vector<Run>& runs)
    : out_(std::move(outputs)), progress_reader_(std::move(progress)) {
  for (const Run& run : runs) name_width_ = std::max(name_width_, Shown(run.terminal).size());
  name_width_ = std::min(name_width_, kMaxNameWidth);
}

// Widths are measured on this result, so padding matches the text as it appears on the output.
std::string Display::Shown(const std::string& name) const {
  return out_.escape_names ? EscapeControls(name, false) : name;
}

// The state word is padded to 11, the result is right-aligned in 6 and seconds take one decimal;
// result 2 after 12.34 s gives "     2    12.3 s".
std::string Display::FinishedLine(const Run& run, const std::string& shown_name,
                                  const std::string& shown_reason, size_t name_width) {
  std::string line = Padded(shown_name, name_width) + "  " + Padded(StateWord(run.state), 11) +
                     StrFormat(" %6d %7.1f s", run.result, run.seconds);
  if (!Succeeded(run)) line += "  " + shown_reason;
  return line;
}

// Unfinished runs still carry every key, with nulls. The reason is null whenever it is empty.
std::string Display::JsonLine(const Run& run) {
  std::string line = "{\"terminal\":" + JsonString(run.terminal);
  if (!Ended(run)) {
    line += ",\"result\":null,\"exit_status\":null,\"seconds\":null";
  } else {
    line += StrFormat(",\"result\":%d,\"exit_status\":%d,\"seconds\":%.3f", run.result,
                      run.exit_status, run.seconds);
  }
  line += StrFormat(",\"state\":\"%s\",\"reason\":", StateWord(run.state));
  line += run.reason.empty() ? "null" : JsonString(run.reason);
  line += ",\"output\":";
  line += Ended(run) ? JsonString(run.output) : "null";
  line += run.output_truncated ? ",\"output_truncated\":true}" : ",\"output_truncated\":false}";
  return line;
}

// While bytes are queued, ticks come every kRetryWriteMs so a blocked output is retried soon.
// Otherwise the live table asks for kRedrawMs, and -1 tells the loop this display needs no ticks.
int Display::TickIntervalMs() const {
  if (out_.human->queued() > 0 || (out_.json && out_.json->queued() > 0)) return kRetryWriteMs;
  return out_.live ? kRedrawMs : -1;
}

void Display::FlushOutputs() {
  out_.human->Flush();
  if (out_.json) out_.json->Flush();
}

// The flags latch, so each failure is reported once. A closed JSON output carries no errno and is
// reported as EPIPE. For the human output only an error counts, not a closed reader. When the
// human output is standard error itself, the message is skipped, but the flag is still set.
void Display::CheckOutputs() {
  QueuedOutput* json = out_.json;
  if (json && !json_failed_ && (json->error() != 0 || json->closed())) {
    json_failed_ = true;
    if (out_.error)
      out_.error("cannot write the JSON lines to " + out_.json_name + ": " +
                 std::strerror(json->closed() ? EPIPE : json->error()));
  }
  if (!human_failed_ && out_.human->error() != 0) {
    human_failed_ = true;
    if (out_.error && !out_.human_is_error_output)
      out_.error(std::string("cannot write to standard output: ") +
                 std::strerror(out_.human->error()));
  }
}

void Display::NoteDroppedLines() {
  // Uses the same room test as AddLine, so the note is taken once there is room again. The counter
  // resets before the call.
  if (dropped_lines_ == 0 || out_.human->queued() + pending_bytes_ > kMaxHeldBytes) return;
  std::string note = StrFormat("(%zu finished %s not shown: the output was blocked)",
                               dropped_lines_, dropped_lines_ == 1 ? "line" : "lines");
  dropped_lines_ = 0;
  AddLine(std::move(note));
}

void Display::AddLine(std::string line) {
  QueuedOutput& human = *out_.human;
  if (human.closed() || human.error() != 0) return;
  // Room counts both bytes queued in the output and bytes held for the next draw. With
  // kMaxHeldBytes at 1 MiB, 900 KiB queued plus 200 KiB held drops the next line.
  if (human.queued() + pending_bytes_ > kMaxHeldBytes) {
    ++dropped_lines_;
    return;
  }
  // A live line waits for DrawBlock so it lands above the block instead of being overdrawn by it.
  if (out_.live) {
    pending_bytes_ += line.size() + 1;
    pending_lines_.push_back(std::move(line));
  } else {
    human.Write(line + "\n");
  }
}

void Display::Finished(const Run& run) {
  // The JSON line goes first and is never dropped; the note comes before this run's line because
  // it counts earlier lines.
  if (out_.json) out_.json->Write(JsonLine(run) + "\n");
  NoteDroppedLines();
  AddLine(FinishedLine(run, Shown(run.terminal), Shown(run.reason), name_width_));
  CheckOutputs();
}

void Display::EraseBlock() {
  // ESC[nA moves the cursor up n lines, \r returns to column 0 and ESC[J clears to the end of the
  // screen. Resetting to 0 stops a later draw from moving up again.
  if (block_lines_ > 0) out_.human->Write(StrFormat("\x1b[%dA\r\x1b[J", block_lines_));
  block_lines_ = 0;
}

void Display::Tick(const std::vector<Run>& runs, int64_t now_ms) {
  // Flushing before the check lets failures from this tick's writes be seen at once.
  FlushOutputs();
  CheckOutputs();
  // A blocked output gets no further drawing on top of what it holds.
  if (!out_.live || out_.human->queued() > 0 || out_.human->closed() ||
      out_.human->error() != 0 || (drawn_ms_ >= 0 && now_ms - drawn_ms_ < kRedrawMs))
    return;
  // Asked at most every kProgressReadMs. Once the reader returns false it is never asked again,
  // and the map was cleared before that call, so every row shows "-".
  if (progress_reader_ && progress_ok_ &&
      (progress_read_ms_ < 0 || now_ms - progress_read_ms_ >= kProgressReadMs)) {
    progress_read_ms_ = now_ms;
    progress_.clear();
    progress_ok_ = progress_reader_(progress_);
  }
  DrawBlock(runs, now_ms);
}

void Display::DrawBlock(const std::vector<Run>& runs, int64_t now_ms) {
  // Set first, so Tick's redraw throttle counts from this draw.
  drawn_ms_ = now_ms;
  TtySize size = TtySizeOf(out_.human->fd());
  int columns = size.columns > 0 ? size.columns : 80;
  int rows = size.rows > 0 ? size.rows : 24;
  auto fit = [&](std::string line) {
    // Cut to columns - 1, so a row never reaches the last column and each row stays one screen
    // line; that keeps block_lines_ an exact count for the next erase.
    if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(columns - 1));
    return line + "\n";
  };

  // Finished lines stay whole (the terminal wraps a long one): their
  // reasons must be readable; only the block's rows are cut to the width.
  std::string text;
  for (const std::string& line : pending_lines_) text += line + "\n";
  pending_lines_.clear();
  pending_bytes_ = 0;

  // Failed is done minus ok, so it includes timed-out, interrupted and not-started runs.
  int done = 0, ok = 0, running = 0;
  for (const Run& run : runs) {
    if (Ended(run)) ++done;
    if (Succeeded(run)) ++ok;
    if (run.state == RunState::kRunning) ++running;
  }
  std::string block = fit(StrFormat("-- %d/%zu done, %d ok, %d failed, %d running", done,
                                    runs.size(), ok, done - ok, running));
  int lines = 1;
  // With 24 rows, room is 22. With 22 runs running, all 22 are listed. With 30 running, 21 are
  // listed, then "... and 9 more running", making 23 lines.
  int room = std::max(rows - 2, 1);
  int shown = 0;
  for (const Run& run : runs) {
    if (run.state != RunState::kRunning) continue;
    if (shown == room - 1 && running > room) {
      block += fit(StrFormat("   ... and %d more running", running - shown));
      ++lines;
      break;
    }
    auto p = progress_.find(run.terminal);
    std::string progress = p == progress_.end() ? "   -" : StrFormat("%3d %%", p->second);
    // The time limit is checked first because hitting it also sets stop_sent.
    const char* state = run.time_limit_hit ? "time-limit" : run.stop_sent ? "stopping" : "running";
    block += fit("   " + Padded(Shown(run.terminal), name_width_) + "  " + Padded(state, 11) +
                 " " + progress +
                 StrFormat(" %7.1f s", static_cast<double>(now_ms - run.start_ms) / 1000.0));
    ++lines;
    ++shown;
  }
  // The erase, the held lines and the new block go out in one Write. block_lines_ counts only
  // block rows, since the finished lines stay on screen above.
  std::string erase = block_lines_ > 0 ? StrFormat("\x1b[%dA\r\x1b[J", block_lines_) : "";
  block_lines_ = lines;
  out_.human->Write(erase + text + block);
}

void Display::Summary(const std::vector<Run>& runs, int stop_signal, double seconds,
                      const std::string& trailer) {
  QueuedOutput& human = *out_.human;
  if (out_.live) {
    EraseBlock();
    // Held lines are written directly here, past AddLine's size limit, because the outputs are
    // drained next anyway.
    for (const std::string& line : pending_lines_) human.Write(line + "\n");
    pending_lines_.clear();
    pending_bytes_ = 0;
  }
  if (dropped_lines_ > 0)
    human.Write(StrFormat("(%zu finished %s not shown: the output was blocked)\n", dropped_lines_,
                          dropped_lines_ == 1 ? "line" : "lines"));
  std::map<RunState, int> count;
  for (const Run& run : runs) {
    ++count[run.state];
    // Skipped runs never reached Finished, so their JSON lines are written here.
    if (run.state == RunState::kSkipped && out_.json) out_.json->Write(JsonLine(run) + "\n");
  }

  // Every run counted once, in its final state.
  std::string text = "\n";
  if (stop_signal != 0) text += "Stopped by " + SignalName(stop_signal) + ".\n";
  text += StrFormat("%zu %s in %.1f s:", runs.size(), runs.size() == 1 ? "run" : "runs", seconds);
  const RunState kCounted[] = {RunState::kOk,          RunState::kFailed,
                               RunState::kTimedOut,    RunState::kInterrupted,
                               RunState::kNotStarted,  RunState::kSkipped};
  for (RunState state : kCounted)
    text += StrFormat("%s %d %s", state == RunState::kOk ? "" : ",", count[state],
                      StateWord(state));
  text += ".\n";
  bool any_ended_badly = false;
  for (const Run& run : runs) {
    if (!Ended(run) || Succeeded(run)) continue;
    // The heading appears once, just before the first run that ended without success.
    if (!any_ended_badly) text += "Not ok:\n";
    any_ended_badly = true;
    text += "  " + Padded(Shown(run.terminal), name_width_) + "  " +
            Padded(StateWord(run.state), 11) + StrFormat(" %6d  ", run.result) +
            Shown(run.reason) + "\n";
  }
  text += trailer;
  human.Write(text);
  // The job is over: now the outputs may be waited for.
  if (out_.json) out_.json->Drain();
  human.Drain();
  CheckOutputs();
}

}  // namespace kelvara::fleet
