#include "display.h"

#include <signal.h>

#include <algorithm>

#include "base/result_codes.h"
#include "base/text.h"
#include "platform/tty.h"

namespace kelvara::fleet {

namespace {

constexpr size_t kMaxNameWidth = 40;

bool Succeeded(const Run& run) { return run.state == RunState::kOk; }

bool Ended(const Run& run) {
  return run.state != RunState::kWaiting && run.state != RunState::kRunning &&
         run.state != RunState::kSkipped;
}

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The text of a JSON string: quotes, backslashes and control characters
// escaped; bytes above 0x7F (Windows-1252 names) as \u00XX.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      out += StrFormat("\\u%04x", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Explanation(const Run& run) {
  std::string meaning = ResultMeaning(run.result);
  if (run.state == RunState::kTimedOut) return "time limit reached: " + meaning;
  if (run.state == RunState::kInterrupted) return "stopped: " + meaning;
  return meaning;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace

Display::Display(std::FILE* human, bool live, std::FILE* json, ProgressReader progress,
                 const std::vector<Run>& runs)
    : human_(human), live_(live), json_(json), progress_reader_(std::move(progress)) {
  for (const Run& run : runs) name_width_ = std::max(name_width_, run.terminal.size());
  name_width_ = std::min(name_width_, kMaxNameWidth);
}

std::string Display::FinishedLine(const Run& run, size_t name_width) {
  std::string line = Padded(run.terminal, name_width) + "  " +
                     Padded(StateWord(run.state), 11) +
                     StrFormat(" %6d %7.1f s", run.result, run.seconds);
  if (!Succeeded(run)) line += "  " + Explanation(run);
  return line;
}

std::string Display::JsonLine(const Run& run) {
  if (!Ended(run))
    return "{\"terminal\":" + JsonString(run.terminal) +
           ",\"result\":null,\"exit_status\":null,\"seconds\":null,\"state\":\"" +
           StateWord(run.state) + "\"}";
  return "{\"terminal\":" + JsonString(run.terminal) +
         StrFormat(",\"result\":%d,\"exit_status\":%d,\"seconds\":%.3f,\"state\":\"%s\"}",
                   run.result, run.exit_status, run.seconds, StateWord(run.state));
}

void Display::Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), human_);
  std::fflush(human_);
}

void Display::Finished(const Run& run) {
  if (json_) {
    std::string line = JsonLine(run) + "\n";
    std::fwrite(line.data(), 1, line.size(), json_);
    std::fflush(json_);
  }
  std::string line = FinishedLine(run, name_width_);
  if (live_) {
    pending_lines_.push_back(std::move(line));
  } else {
    Write(line + "\n");
  }
}

void Display::EraseBlock() {
  if (block_lines_ > 0) Write(StrFormat("\x1b[%dA\r\x1b[J", block_lines_));
  block_lines_ = 0;
}

void Display::Tick(const std::vector<Run>& runs, int64_t now_ms) {
  if (!live_ || (drawn_ms_ >= 0 && now_ms - drawn_ms_ < kRedrawMs)) return;
  if (progress_reader_ && progress_ok_ &&
      (progress_read_ms_ < 0 || now_ms - progress_read_ms_ >= kProgressReadMs)) {
    progress_read_ms_ = now_ms;
    progress_.clear();
    progress_ok_ = progress_reader_(progress_);
  }
  DrawBlock(runs, now_ms);
}

void Display::DrawBlock(const std::vector<Run>& runs, int64_t now_ms) {
  drawn_ms_ = now_ms;
  TtySize size = TtySizeOf(fileno(human_));
  int columns = size.columns > 0 ? size.columns : 80;
  int rows = size.rows > 0 ? size.rows : 24;
  auto fit = [&](std::string line) {
    if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(columns - 1));
    return line + "\n";
  };

  std::string text;
  for (const std::string& line : pending_lines_) text += fit(line);
  pending_lines_.clear();

  int done = 0, ok = 0, running = 0;
  for (const Run& run : runs) {
    if (Ended(run)) ++done;
    if (Succeeded(run)) ++ok;
    if (run.state == RunState::kRunning) ++running;
  }
  std::string block = fit(StrFormat("-- %d/%zu done, %d ok, %d failed, %d running", done,
                                    runs.size(), ok, done - ok, running));
  int lines = 1;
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
    const char* state = run.time_limit_hit ? "time-limit" : run.stop_sent ? "stopping" : "running";
    block += fit("   " + Padded(run.terminal, name_width_) + "  " + Padded(state, 11) + " " +
                 progress + StrFormat(" %7.1f s", static_cast<double>(now_ms - run.start_ms) / 1000.0));
    ++lines;
    ++shown;
  }
  std::string erase = block_lines_ > 0 ? StrFormat("\x1b[%dA\r\x1b[J", block_lines_) : "";
  block_lines_ = lines;
  Write(erase + text + block);
}

void Display::Summary(const std::vector<Run>& runs, int stop_signal) {
  if (live_) {
    EraseBlock();
    for (const std::string& line : pending_lines_) Write(line + "\n");
    pending_lines_.clear();
  }
  int done = 0, ok = 0, skipped = 0;
  for (const Run& run : runs) {
    if (Ended(run)) ++done;
    if (Succeeded(run)) ++ok;
    if (run.state == RunState::kSkipped) {
      ++skipped;
      if (json_) {
        std::string line = JsonLine(run) + "\n";
        std::fwrite(line.data(), 1, line.size(), json_);
      }
    }
  }
  if (json_) std::fflush(json_);

  std::string text = "\n";
  if (stop_signal != 0)
    text += StrFormat("Stopped by %s: %d of %zu runs done, %d not started.\n",
                      SignalName(stop_signal).c_str(), done, runs.size(), skipped);
  text += StrFormat("%d %s: %d succeeded, %d failed.\n", done, done == 1 ? "run" : "runs", ok,
                    done - ok);
  if (done > ok) {
    text += "Failed:\n";
    for (const Run& run : runs) {
      if (!Ended(run) || Succeeded(run)) continue;
      text += "  " + Padded(run.terminal, name_width_) + StrFormat(" %6d  ", run.result) +
              Explanation(run) + "\n";
    }
  }
  Write(text);
}

}  // namespace kelvara::fleet
