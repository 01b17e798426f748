// What kelvara-fleet shows while and after it runs.
//
// On a terminal (and without --plain) a live table, redrawn in place four
// times a second: every finished run leaves one line that stays, below them a
// block with a head line (done, ok, failed, running) and one row per running
// run with its progress as the terminal's status row holds it (TrmDpg) and
// its time so far.  Otherwise only the line of each finished run, as it
// finishes.  Then the summary.  JSON lines go to their own stream, one per
// terminal as its run finishes (and for the terminals never started, at the
// end).
#ifndef KELVARA_TOOLS_FLEET_DISPLAY_H_
#define KELVARA_TOOLS_FLEET_DISPLAY_H_

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fleet.h"

namespace kelvara::fleet {

// Fills terminal name -> progress in percent for the runs marked active.
// False when the progress cannot be read (the table then shows "-").
using ProgressReader = std::function<bool(std::map<std::string, int>&)>;

class Display : public Observer {
 public:
  // `human` gets the lines and the summary; `live` draws the table there;
  // `json` (may be null) gets the JSON lines; `progress` (may be empty) is
  // asked at most twice a second while the table is live.
  Display(std::FILE* human, bool live, std::FILE* json, ProgressReader progress,
          const std::vector<Run>& runs);

  void Finished(const Run& run) override;
  void Tick(const std::vector<Run>& runs, int64_t now_ms) override;
  int TickIntervalMs() const override { return live_ ? kRedrawMs : -1; }

  // Clears the live block, writes the JSON lines of the skipped terminals
  // and prints the summary.  `stop_signal` is RunAll's return value.
  void Summary(const std::vector<Run>& runs, int stop_signal);

  // One finished run: terminal, state, result, seconds and, unless it
  // succeeded, what the result means.
  static std::string FinishedLine(const Run& run, size_t name_width);
  static std::string JsonLine(const Run& run);

 private:
  static constexpr int kRedrawMs = 250;
  static constexpr int kProgressReadMs = 500;

  void EraseBlock();
  void DrawBlock(const std::vector<Run>& runs, int64_t now_ms);
  void Write(const std::string& text);

  std::FILE* human_;
  bool live_;
  std::FILE* json_;
  ProgressReader progress_reader_;
  std::map<std::string, int> progress_;
  bool progress_ok_ = true;
  size_t name_width_ = 8;
  int block_lines_ = 0;
  int64_t drawn_ms_ = -1;
  int64_t progress_read_ms_ = -1;
  std::vector<std::string> pending_lines_;  // finished lines not yet printed (live)
};

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_DISPLAY_H_
