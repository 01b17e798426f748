/*
 * Shows the progress of one file transfer as a single console line on standard error, and leaves a
 * summary line when the file has gone. The constructor decides once whether the bar is shown,
 * takes the last path component as the name, reads the console width and draws 0 %. Advance and
 * Update then limit how often the clock is read and the line redrawn. Line and FinalLine build the
 * text to fit within columns - 1. Clear erases the line and Finish keeps the summary; both clear
 * shown_, so anything called after them does nothing.
 */
#include "terminal/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "base/console.h"
#include "base/text.h"
#include "platform/socket.h"
#include "platform/tty.h"

namespace kelvara {

namespace {

constexpr int kStandardError = 2;
constexpr int kBarWidth = 20;

// 1.4 MiB, 820 KiB, 512 B.
std::string Bytes(double bytes) {
  // GiB and MiB get one decimal, KiB and B none: 1468006 bytes gives "1.4 MiB", 839680 gives "820
  // KiB".
  if (bytes >= 1024.0 * 1024 * 1024) return StrFormat("%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  if (bytes >= 1024.0 * 1024) return StrFormat("%.1f MiB", bytes / (1024.0 * 1024));
  if (bytes >= 1024.0) return StrFormat("%.0f KiB", bytes / 1024.0);
  return StrFormat("%.0f B", bytes);
}

// Below an hour the minutes are not wrapped: 125 s gives "2:05", 3725 s gives "1:02:05".
std::string Duration(int64_t seconds) {
  if (seconds >= 3600)
    return StrFormat("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                     static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return StrFormat("%lld:%02lld", static_cast<long long>(seconds / 60),
                   static_cast<long long>(seconds % 60));
}

// The name as the bar shows it, cut to `room` when it does not fit.  The
// name comes from outside (a file name): its control characters are shown
// escaped, as the bar is drawn on a console only.
std::string ShownName(std::string_view name, int room) {
  std::string shown = EscapeControls(name, /*keep_line_ends=*/false);
  // A negative room gives an empty name rather than a failed resize.
  if (static_cast<int>(shown.size()) > room) shown.resize(static_cast<size_t>(std::max(room, 0)));
  return shown;
}

}  // namespace

ProgressBar::ProgressBar(std::string_view path, int64_t total, bool wanted)
    : total_(total) {
  // Returning here leaves shown_ false, so every later call of the bar does nothing.
  if (!wanted || !IsTty(kStandardError)) return;
  // Both slash kinds count as separators, so Windows and POSIX paths both show only the file name.
  size_t slash = path.find_last_of("/\\");
  name_ = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  int columns = TtySizeOf(kStandardError).columns;
  // A width of 0 or less keeps the default of 80 columns.
  if (columns > 0) columns_ = columns;
  shown_ = true;
  start_ms_ = platform::MonotonicMs();
  Draw(0, start_ms_);
}

void ProgressBar::Update(int64_t sent) {
  int64_t now = platform::MonotonicMs();
  // complete_ makes the final count draw only once, even when further calls report the full total.
  // Partial progress is redrawn only once kRedrawMs have passed since the last draw.
  if (sent >= total_) {
    if (!complete_) Draw(sent, now);
    complete_ = true;
  } else if (now - drawn_ms_ >= kRedrawMs) {
    Draw(sent, now);
  }
}

void ProgressBar::Draw(int64_t sent, int64_t now_ms) {
  drawn_ms_ = now_ms;
  StatusLineDraw(Line(name_, sent, total_, now_ms - start_ms_, columns_));
}

void ProgressBar::Clear() {
  if (!shown_) return;
  // shown_ is cleared first so that the destructor's Clear after a Finish erases nothing.
  shown_ = false;
  StatusLineErase();
}

void ProgressBar::Finish() {
  if (!shown_) return;
  shown_ = false;
  StatusLineKeep(FinalLine(name_, total_, platform::MonotonicMs() - start_ms_, columns_));
}

std::string ProgressBar::FinalLine(std::string_view name, int64_t total, int64_t elapsed_ms,
                                   int columns) {
  const long long bytes = static_cast<long long>(total);
  std::string stats =
      total >= 1024
          ? StrFormat("  %s (%lld bytes)", Bytes(static_cast<double>(total)).c_str(), bytes)
          : StrFormat("  %lld bytes", bytes);
  // 59950 ms would print as "60.0 s". From there on the time is rounded to whole seconds: (59950 +
  // 500) / 1000 = 60 gives "1:00".
  if (elapsed_ms < 59950)  // what would show as 60.0 s is 1:00
    stats += StrFormat("  %.1f s", static_cast<double>(elapsed_ms) / 1000.0);
  else
    stats += "  " + Duration((elapsed_ms + 500) / 1000);
  // With no measured time the rate is left out, which also avoids dividing by zero.
  if (elapsed_ms > 0)
    stats += "  " +
             Bytes(static_cast<double>(total) * 1000.0 / static_cast<double>(elapsed_ms)) + "/s";
  const int room = std::max(columns - 1, 1);
  // The name gets whatever room the stats leave. When the stats alone overflow, the name is empty
  // and the resize below cuts the stats.
  std::string line = ShownName(name, room - static_cast<int>(stats.size())) + stats;
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return line;
}

std::string ProgressBar::Line(std::string_view name, int64_t sent, int64_t total,
                              int64_t elapsed_ms, int columns) {
  // A total of 0 shows 100 %. For example, 1400000 of 3100000 bytes gives 45.
  int percent = total > 0 ? static_cast<int>(std::min<int64_t>(100, sent * 100 / total)) : 100;
  std::string stats = StrFormat(" %3d %%  %s/%s", percent, Bytes(static_cast<double>(sent)).c_str(),
                                Bytes(static_cast<double>(total)).c_str());
  // A rate needs a little time to mean something.
  if (elapsed_ms >= 200 && sent > 0) {
    double rate = static_cast<double>(sent) * 1000.0 / static_cast<double>(elapsed_ms);
    stats += "  " + Bytes(rate) + "/s";
    if (sent < total)
      stats += "  " + Duration(static_cast<int64_t>(static_cast<double>(total - sent) / rate + 0.999)) +
               " left";
  }
  // 45 % of a 20-wide bar fills 9 cells.
  int filled = total > 0 ? static_cast<int>(std::min<int64_t>(kBarWidth, sent * kBarWidth / total))
                         : kBarWidth;
  std::string bar = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
  int room = std::max(columns - 1, 1);
  // The bar goes first when the line is too narrow, then the name shrinks.
  const size_t name_size = EscapeControls(name, /*keep_line_ends=*/false).size();
  // The full escaped name length is checked here. If name, bar and stats together do not fit, the
  // whole bar is dropped before the name is shortened.
  if (static_cast<int>(name_size + bar.size() + stats.size()) > room) bar.clear();
  std::string line = ShownName(name, room - static_cast<int>(bar.size() + stats.size())) + bar + stats;
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return line;
}

}  // namespace kelvara
