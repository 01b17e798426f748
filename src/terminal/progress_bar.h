// ProgressBar: one line on standard error while a file goes to the terminal,
// for a person watching the console:
//
//   Willkommen.exc [#########-----------]  45 %  1.4/3.1 MiB  820 KiB/s  0:02 left
//
// It is drawn only when standard error is a terminal, so nothing of it ever
// reaches a pipe or a file and every caller's output stays as it was, and not
// in debug mode, whose byte counts go to the same console line on standard
// output.  It is redrawn in place (carriage return, erase to the end of the
// line) at most four times a second; the clock is read only every 16 blocks (8 KiB),
// so the transfer loop stays cheap.  The line shows 100 % once the last byte
// has gone.  A transfer that went through in full leaves one final line in
// its place (Finish()), as a record of the file sent:
//
//   Willkommen.exc  3.1 MiB (3250585 bytes)  2.1 s  1.5 MiB/s
//
// any other end erases the bar (Clear() or destruction).
#ifndef KELVARA_TERMINAL_PROGRESS_BAR_H_
#define KELVARA_TERMINAL_PROGRESS_BAR_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara {

class ProgressBar {
 public:
  // `path` is the file being sent (its last component is shown), `total` its
  // size.  With `wanted` false, or when standard error is not a terminal, the
  // bar does nothing at all.
  ProgressBar(std::string_view path, int64_t total, bool wanted);
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // After every block: the bytes sent so far.
  void Advance(int64_t sent) {
    if (!shown_) return;
    if (sent >= total_ || ++blocks_ % kBlocksPerClockRead == 0) Update(sent);
  }
  // Erases the line (before other console output, and at the end).
  void Clear();
  // Every byte has gone: the bar gives way to its final line (FinalLine),
  // which stays; the cursor goes to the next line.
  void Finish();

  // The line for the given state, at most `columns` - 1 characters wide (so
  // it never wraps); `elapsed_ms` since the start gives the rate.  Control
  // characters of the name are shown escaped ("\x1b").
  static std::string Line(std::string_view name, int64_t sent, int64_t total, int64_t elapsed_ms,
                          int columns);
  // The final line of a file of `total` bytes sent in `elapsed_ms`: the
  // name, the size (also in bytes from 1 KiB on), the time (seconds with a
  // tenth below a minute, m:ss or h:mm:ss above) and the mean rate (left out
  // when no time was measured), as wide as Line allows.
  static std::string FinalLine(std::string_view name, int64_t total, int64_t elapsed_ms,
                               int columns);

 private:
  static constexpr int kBlocksPerClockRead = 16;
  static constexpr int64_t kRedrawMs = 250;

  void Update(int64_t sent);
  void Draw(int64_t sent, int64_t now_ms);

  std::string name_;
  int64_t total_ = 0;
  bool shown_ = false;
  bool complete_ = false;
  int64_t blocks_ = 0;
  int64_t start_ms_ = 0;
  int64_t drawn_ms_ = 0;
  int columns_ = 80;
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_PROGRESS_BAR_H_
