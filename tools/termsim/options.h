// Command line of the terminal simulator.
#ifndef KELVARA_TOOLS_TERMSIM_OPTIONS_H_
#define KELVARA_TOOLS_TERMSIM_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace termsim {

// A fault: the answer sent instead of the normal one to a command whose text
// begins with `prefix`.  A rule fires once (the first matching command over
// the simulator's life) unless `every` is set.
struct FaultRule {
  std::string prefix;
  std::string answer;  // sent verbatim (already ends with CR LF when wanted)
  bool every = false;
  bool used = false;
};

// A fault addressed by the step of a connection's conversation: step 0 is the
// greeting, step k the answer to the k-th command of the connection.  Instead
// of a number, a command prefix addresses the first command of each
// connection that begins with it.  A numbered fault fires on every
// connection that reaches its step.
enum class FaultKind {
  kSilence,   // nothing for this answer nor after it; commands are still read
  kClose,     // the first `arg` bytes of the answer (0: none), then close
  kCode,      // "NNN simulated" instead; the command is not carried out
  kDrip,      // one byte at a time, `arg` ms apart
  kSplit,     // the first `arg` bytes, a pause of `pause_ms`, then the rest
  kOversize,  // the answer's code followed by `arg` bytes of filler, CR LF
  kControls,  // NUL and other control bytes inserted after the code
  kNoEol,     // the answer without its CR LF, then silence
  kEndless,   // the answer's code, a blank, then filler every `arg` ms, never a line end
};

struct StepFault {
  int64_t step = -1;   // -1: addressed by `prefix`
  std::string prefix;
  FaultKind kind = FaultKind::kSilence;
  int64_t arg = 0;
  int64_t pause_ms = 200;  // kSplit
  std::string code;    // kCode: three digits
  std::string label;   // KIND[:ARG] as given, for the conversation log
};

struct Options {
  std::string listen;  // dotted IPv4 address
  int port = 5010;
  std::string state;   // state directory
  int max_connections = 0;     // 0: serve until stopped
  int idle_timeout_ms = 120000;  // a connection that stays silent this long is closed

  bool greet = true;
  std::string greeting = "200 Kelvara terminal simulator ready\r\n";

  int64_t close_after = -1;   // close when the N-th command of a connection arrives
  int64_t silent_after = -1;  // answer the first N commands of a connection, then none
  int delay_ms = 0;           // pause before every answer
  int64_t close_during_transfer = -1;  // close after this many raw bytes of a download
  std::vector<FaultRule> rules;
  std::vector<StepFault> faults;

  bool clock_offset_given = false;
  int64_t clock_offset = 0;  // seconds added to the host's clock
  char clock_status = '-';
  bool clock_text_given = false;
  std::string clock_text;    // sent after "200 GETTIME " instead of the clock
  bool clock_short = false;  // GETTIME answer of fewer than 13 characters

  bool report_text_given = false;
  std::vector<std::string> report_lines;  // one answer per line
  bool report_never_ends = false;
  int report_pause_ms = 50;  // pause between the answers of a report
};

enum class ParseResult { kOk, kHelp, kError };

ParseResult ParseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);

// Reads STEP:KIND[:ARG] (see UsageText).
bool ParseStepFault(const std::string& text, StepFault& fault, std::string& error);

// Turns \r \n \t \0 \\ and \xHH into their bytes; any other backslash stays.
std::string DecodeEscapes(const std::string& text);

// For the conversation log, which holds one line per command or answer.
// Commands: only CR and LF become \r and \n (everything else stays as
// received).  Answers: CR, LF, NUL and the other control bytes become \r, \n,
// \0 and \xHH.
std::string EscapeLineBreaks(const std::string& text);
std::string EscapeControls(const std::string& text);

const char* UsageText();

}  // namespace termsim

#endif  // KELVARA_TOOLS_TERMSIM_OPTIONS_H_
