/*
 * Shows how long a wait has lasted as one line on standard error, only when that is a terminal. A
 * WaitScope notes its start on the steady clock, hands the waiting code slices that end at the
 * next draw moment, and on Tick redraws through its WaitNotice only when the shown second changes;
 * End or destruction erases a drawn line.
 */
#include "base/wait_notice.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "platform/tty.h"

namespace kelvara {

namespace {

constexpr int kStandardError = 2;
constexpr int kDefaultColumns = 80;

}  // namespace

bool WaitNotice::Shown() {
  if (console_ == Console::kUnknown)
    console_ = IsTty(kStandardError) ? Console::kTerminal : Console::kNone;
  return console_ == Console::kTerminal;
}

std::string WaitNotice::Line(std::string_view what, int64_t elapsed_s, int64_t limit_s,
                             int columns) {
  const long long elapsed = static_cast<long long>(elapsed_s);
  std::string tail = limit_s > 0 ? StrFormat(" (%lld s of %lld s)...", elapsed,
                                             static_cast<long long>(limit_s))
                                 : StrFormat(" (%lld s)...", elapsed);
  std::string line = "waiting for " + EscapeControls(what, /*keep_line_ends=*/false);
  // The seconds stay in sight on a narrow console: the text shrinks first.
  const size_t room = static_cast<size_t>(std::max(columns - 1, 1));
  // With 40 columns room is 39: the escaped text is cut to 39 minus the tail's length so the
  // seconds stay, and a tail wider than the room is cut by the next resize.
  if (line.size() + tail.size() > room) line.resize(room > tail.size() ? room - tail.size() : 0);
  line += tail;
  if (line.size() > room) line.resize(room);
  return line;
}

void WaitNotice::Draw(std::string_view what, int64_t elapsed_s, int64_t limit_s) {
  int columns = TtySizeOf(kStandardError).columns;
  StatusLineDraw(Line(what, elapsed_s, limit_s, columns > 0 ? columns : kDefaultColumns));
}

WaitScope::WaitScope(WaitNotice* notice, std::string what, int64_t limit_ms)
    : notice_(notice && notice->Shown() ? notice : nullptr),
      what_(std::move(what)),
      limit_ms_(limit_ms) {
  if (notice_) start_ms_ = NowMs();
}

int64_t WaitScope::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WaitScope::Slice(int64_t remaining_ms) const {
  if (!notice_ || remaining_ms <= 0) return remaining_ms;
  const int64_t elapsed = NowMs() - start_ms_;
  // At 3400 ms elapsed the next draw is at 4000 ms, a 600 ms slice; at 1200 ms it is the 3000 ms
  // threshold, an 1800 ms slice.
  const int64_t next = std::max(WaitNotice::kShowAfterMs, (elapsed / 1000 + 1) * 1000);
  return std::clamp<int64_t>(next - elapsed, 1, remaining_ms);
}

void WaitScope::Tick() {
  if (!notice_) return;
  const int64_t elapsed = NowMs() - start_ms_;
  if (elapsed < WaitNotice::kShowAfterMs || elapsed / 1000 == drawn_s_) return;
  drawn_s_ = elapsed / 1000;
  // The limit is rounded up to whole seconds: 30500 ms shows as 31 s, and 0 stays 0, which Line
  // takes as no bound.
  notice_->Draw(what_, drawn_s_, (limit_ms_ + 999) / 1000);
}

void WaitScope::End() {
  // Clearing notice_ makes later Slice and Tick act as without a notice, so the destructor's
  // second End does nothing.
  if (drawn_s_ >= 0) StatusLineErase();
  drawn_s_ = -1;
  notice_ = nullptr;
}

}  // namespace kelvara
