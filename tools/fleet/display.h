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
//
// Nothing here waits for an output (platform/queued_output.h): what an output
// does not take at once stays queued and goes out on later ticks, so the
// fleet's loop goes on starting, timing and reaping runs while its standard
// output is blocked.  While the human-readable output is blocked the live
// table is not redrawn, and finished lines beyond kMaxHeldBytes are left out
// (counted, and said before the summary); JSON lines are never left out.  An
// output whose reader went away (a closed pipe) ends the display there, not
// the job.  A JSON output that cannot be written, or a human-readable one that
// fails otherwise, is reported once on standard error and counts as a failed
// write (WriteFailed).
//
// On a terminal, names from outside (terminal names) are shown with their
// control bytes escaped (EscapeControls); into a pipe or a file they go as
// they are, and the JSON lines escape them by JSON's rules anyway.
#ifndef KELVARA_TOOLS_FLEET_DISPLAY_H_
#define KELVARA_TOOLS_FLEET_DISPLAY_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fleet.h"
#include "platform/queued_output.h"

namespace kelvara::fleet {

// Fills terminal name -> progress in percent for the runs marked active.
// False when the progress cannot be read (the table then shows "-").
using ProgressReader = std::function<bool(std::map<std::string, int>&)>;

struct DisplayOutputs {
  QueuedOutput* human = nullptr;   // the lines and the summary
  bool live = false;               // draw the live table on `human`
  bool escape_names = false;       // `human` is a terminal
  QueuedOutput* json = nullptr;    // may be null
  std::string json_name;           // for messages: the file, or "standard output"
  // Reports a failed output on standard error (the message without the
  // program's name); also knows whether standard error is `human` itself.
  std::function<void(const std::string&)> error;
  bool human_is_error_output = false;
};

class Display : public Observer {
 public:
  // `progress` (may be empty) is asked at most twice a second while the
  // table is live.
  Display(DisplayOutputs outputs, ProgressReader progress, const std::vector<Run>& runs);

  void Finished(const Run& run) override;
  void Tick(const std::vector<Run>& runs, int64_t now_ms) override;
  int TickIntervalMs() const override;

  // Clears the live block, writes the JSON lines of the skipped terminals
  // and the summary, then `trailer` (lines of the caller's), and waits until
  // the outputs have taken everything (or closed, or failed).  `stop_signal`
  // is RunAll's return value, `seconds` the fleet's wall time.
  //
  // The summary: "N runs in S s: A ok, B failed, C timed-out, D interrupted,
  // E not-started, F skipped." (every run counted once, in its final state),
  // after "Stopped by SIGINT." when a signal stopped the fleet; then under
  // "Not ok:" one line per run that ended without success: terminal, state,
  // result and reason.
  void Summary(const std::vector<Run>& runs, int stop_signal, double seconds,
               const std::string& trailer);

  // True when the JSON lines or the human-readable output could not be
  // written (a closed human-readable output does not count).
  bool WriteFailed() const { return json_failed_ || human_failed_; }

  // One finished run: terminal, state, result, seconds and, unless it
  // succeeded, its reason (Run::reason, shown as on this output).
  static std::string FinishedLine(const Run& run, const std::string& shown_name,
                                  const std::string& shown_reason, size_t name_width);
  // {"terminal":..,"result":..,"exit_status":..,"seconds":..,"state":..,
  //  "reason":..,"output":..,"output_truncated":..}; a skipped run has null
  // result, exit status, seconds and output; a run that succeeded a null
  // reason.  Strings as JsonString (retry.h) writes them.
  static std::string JsonLine(const Run& run);

  // Finished lines held back while the human-readable output is blocked.
  static constexpr size_t kMaxHeldBytes = 1 << 20;

 private:
  static constexpr int kRedrawMs = 250;
  static constexpr int kProgressReadMs = 500;
  static constexpr int kRetryWriteMs = 50;

  std::string Shown(const std::string& name) const;
  void AddLine(std::string line);
  void EraseBlock();
  void DrawBlock(const std::vector<Run>& runs, int64_t now_ms);
  void FlushOutputs();
  void CheckOutputs();
  void NoteDroppedLines();

  DisplayOutputs out_;
  ProgressReader progress_reader_;
  std::map<std::string, int> progress_;
  bool progress_ok_ = true;
  size_t name_width_ = 8;
  int block_lines_ = 0;
  int64_t drawn_ms_ = -1;
  int64_t progress_read_ms_ = -1;
  std::vector<std::string> pending_lines_;  // finished lines not yet printed (live)
  size_t pending_bytes_ = 0;
  size_t dropped_lines_ = 0;  // finished lines left out while the output was blocked
  bool json_failed_ = false;
  bool human_failed_ = false;
};

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_DISPLAY_H_
