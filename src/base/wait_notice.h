// WaitNotice: what the run is waiting for, on the console of a person
// watching it.
//
// A wait that lasts longer than kShowAfterMs (a terminal's answer, the
// connect to the terminal, a database statement) shows one line on standard
// error, redrawn every second and erased as soon as the wait ends:
//
//   waiting for 127.0.0.5 to answer QRYACTIVE (5 s of 30 s)...
//
// It is shown only when standard error is a terminal, so nothing of it ever
// reaches a pipe or a file, and not in debug mode (Output::wait_notice),
// whose traces share the console's lines.  The run's Output owns the notice;
// a wait reports to it through a WaitScope, which costs nothing when there
// is no notice to show.
#ifndef KELVARA_BASE_WAIT_NOTICE_H_
#define KELVARA_BASE_WAIT_NOTICE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara {

class WaitNotice {
 public:
  static constexpr int64_t kShowAfterMs = 3000;

  WaitNotice() = default;
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

  // True when standard error is a terminal (asked once).
  bool Shown();

  // The line after `elapsed_s` seconds of a wait for `what` ("127.0.0.5 to
  // answer QRYACTIVE") bounded by `limit_s` seconds (0: no bound known), at
  // most `columns` - 1 characters wide.  Control characters of `what` are
  // shown escaped ("\x1b").
  static std::string Line(std::string_view what, int64_t elapsed_s, int64_t limit_s, int columns);

 private:
  friend class WaitScope;
  void Draw(std::string_view what, int64_t elapsed_s, int64_t limit_s);

  enum class Console { kUnknown, kTerminal, kNone };
  Console console_ = Console::kUnknown;
};

// One wait, from its construction to its destruction (or End()).  The
// waiting code blocks at most Slice(remaining) at a time and calls Tick()
// after each slice; without a notice the slice is the whole remaining time,
// so the wait is what it would be without the scope.
class WaitScope {
 public:
  // `notice` null: nothing is shown.  `what` as for WaitNotice::Line;
  // `limit_ms` the wait's bound (0: none known).
  WaitScope(WaitNotice* notice, std::string what, int64_t limit_ms);
  ~WaitScope() { End(); }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

  // The longest the next block may last, of `remaining_ms`: up to the
  // moment the line is next drawn.
  int64_t Slice(int64_t remaining_ms) const;
  // Draws the line when the wait has lasted long enough and its seconds
  // changed.
  void Tick();
  // The wait is over: a drawn line is erased (before anything else is
  // written).
  void End();

 private:
  static int64_t NowMs();

  WaitNotice* notice_;
  std::string what_;
  int64_t limit_ms_;
  int64_t start_ms_ = 0;
  int64_t drawn_s_ = -1;  // the seconds shown, -1: not drawn
};

}  // namespace kelvara

#endif  // KELVARA_BASE_WAIT_NOTICE_H_
