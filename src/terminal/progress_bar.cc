#include "terminal/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "platform/socket.h"
#include "platform/tty.h"

namespace kelvara {

namespace {

constexpr int kStandardError = 2;
constexpr int kBarWidth = 20;

// 1.4 MiB, 820 KiB, 512 B.
std::string Bytes(double bytes) {
  if (bytes >= 1024.0 * 1024 * 1024) return StrFormat("%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  if (bytes >= 1024.0 * 1024) return StrFormat("%.1f MiB", bytes / (1024.0 * 1024));
  if (bytes >= 1024.0) return StrFormat("%.0f KiB", bytes / 1024.0);
  return StrFormat("%.0f B", bytes);
}

std::string Duration(int64_t seconds) {
  if (seconds >= 3600)
    return StrFormat("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                     static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return StrFormat("%lld:%02lld", static_cast<long long>(seconds / 60),
                   static_cast<long long>(seconds % 60));
}

void WriteError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar(std::string_view path, int64_t total, bool wanted)
    : total_(total) {
  if (!wanted || !IsTty(kStandardError)) return;
  size_t slash = path.find_last_of("/\\");
  name_ = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  int columns = TtySizeOf(kStandardError).columns;
  if (columns > 0) columns_ = columns;
  shown_ = true;
  start_ms_ = platform::MonotonicMs();
  Draw(0, start_ms_);
}

void ProgressBar::Update(int64_t sent) {
  int64_t now = platform::MonotonicMs();
  if (sent >= total_) {
    if (!complete_) Draw(sent, now);
    complete_ = true;
  } else if (now - drawn_ms_ >= kRedrawMs) {
    Draw(sent, now);
  }
}

void ProgressBar::Draw(int64_t sent, int64_t now_ms) {
  drawn_ms_ = now_ms;
  WriteError("\r" + Line(name_, sent, total_, now_ms - start_ms_, columns_) + "\x1b[K");
}

void ProgressBar::Clear() {
  if (!shown_) return;
  shown_ = false;
  WriteError("\r\x1b[K");
}

std::string ProgressBar::Line(std::string_view name, int64_t sent, int64_t total,
                              int64_t elapsed_ms, int columns) {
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
  int filled = total > 0 ? static_cast<int>(std::min<int64_t>(kBarWidth, sent * kBarWidth / total))
                         : kBarWidth;
  std::string bar = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
  int room = std::max(columns - 1, 1);
  // The name comes from outside (a file name): its control characters are
  // shown escaped, as the bar is drawn on a console only.
  std::string line = EscapeControls(name, /*keep_line_ends=*/false);
  // The bar goes first when the line is too narrow, then the name shrinks.
  if (static_cast<int>(line.size() + bar.size() + stats.size()) > room) bar.clear();
  int name_room = std::max(room - static_cast<int>(bar.size() + stats.size()), 0);
  if (static_cast<int>(line.size()) > name_room) line.resize(static_cast<size_t>(name_room));
  line += bar + stats;
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return line;
}

}  // namespace kelvara
