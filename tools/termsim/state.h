// What the simulated terminal keeps, in its state directory:
//
//   conversation.log   every conversation, one line per event (see Log)
//   pgm/ exc/ prf/     received application programs, modules and profiles
//   registry.txt       one line per UPDSYSDB data text
//   timectrl.txt       one line per TIMECTRL data text
//   clock.txt          "offset=<seconds>" after SETTIME: the terminal clock
//                      runs this far from the host's
//   listening          "<address>:<port>" while the simulator listens
#ifndef KELVARA_TOOLS_TERMSIM_STATE_H_
#define KELVARA_TOOLS_TERMSIM_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace termsim {

class State {
 public:
  explicit State(std::string dir) : dir_(std::move(dir)) {}
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Creates the directory and its subdirectories and opens the log.
  bool Prepare(std::string& error);

  std::string Path(std::string_view relative) const;

  // Appends one line (a line feed is added) to conversation.log at once.
  void Log(std::string_view line);
  // Appends one line to a text file of the state directory.
  bool AppendLine(std::string_view relative, std::string_view line);

  // The name under which `name` is held in the kind's directory, matched
  // without regard to ASCII letter case; empty when not held.
  std::string FindHeld(std::string_view kind, std::string_view name) const;

  // Clock offset in seconds, kept in clock.txt.
  bool LoadClockOffset(int64_t& offset) const;
  void SaveClockOffset(int64_t offset);

  // Writes `text` to a file through a temporary and a rename.
  bool WriteFile(std::string_view relative, std::string_view text);

 private:
  std::string dir_;
  int log_fd_ = -1;
};

// Letter-case-insensitive (ASCII) comparison of two names.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace termsim

#endif  // KELVARA_TOOLS_TERMSIM_STATE_H_
