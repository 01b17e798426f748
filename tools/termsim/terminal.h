// The simulated terminal's side of the line protocol: login, file downloads
// with CRC-16 and MD5 checks, the job commands, the clock and the activity
// report, plus the configured faults.  One Terminal serves the connections of
// a simulator run one after another and keeps its state across them.
//
// Step faults (--fault) shape the answer at one step of each connection's
// conversation: the command is carried out as usual (except for `code`) and
// its answer is sent silenced, cut, dripped, split, swollen, laced with
// control bytes or without its line end.  Drip, split and controls shape
// every answer of a report; oversize only its first, so the report still
// brings its end marker.  After `silence` and `noeol` the
// connection stays open and later commands are read and logged but never
// answered; after `close` it ends.  Every fault that fires leaves
// "[fault STEP KIND[:ARG]]" in the conversation log.
#ifndef KELVARA_TOOLS_TERMSIM_TERMINAL_H_
#define KELVARA_TOOLS_TERMSIM_TERMINAL_H_

#include <nettle/md5.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "options.h"
#include "state.h"

namespace termsim {

class Terminal {
 public:
  Terminal(const Options& options, State& state);

  // Serves one connection until it ends.  Returns false when a stop signal
  // ended it.
  bool Serve(Connection& connection, int id, const std::string& peer);

  // Terminal clock as ddmmyyyyhhmmss: host local time plus the offset.
  std::string ClockText() const;

 private:
  // kMute: the conversation goes on, but nothing more is answered.
  enum class Next { kContinue, kClose, kStop, kMute };

  // A download between its start command and its end command.
  struct Download {
    std::string verb;  // "DOWNLOADPGM", "DOWNLOADEXC" or "DOWNLOADPRF"
    std::string kind;  // "pgm", "exc" or "prf"
    std::string name;
    int64_t size = 0;
    std::string checksum;
    int64_t received = 0;
    uint16_t crc = 0;
    md5_ctx md5{};
    std::string temp_path;
    int fd = -1;
    ~Download();
  };

  Next Handle(Connection& c, const std::string& line);
  Next HandleDownloadBegin(Connection& c, const std::string& line, const FaultRule* rule);
  Next HandleDownloadEnd(Connection& c, const std::string& line);
  Next ReceiveData(Connection& c);
  Next HandleInline(Connection& c, const std::string& verb, const std::string& line);
  Next HandleQueryActive(Connection& c, const std::string& line);
  void DiscardDownload(const char* why);

  bool ValidLogin(const std::string& user, const std::string& password) const;
  const FaultRule* MatchRule(const std::string& line);

  // Sends bytes as they are (after the configured delay), logging them first;
  // a step fault armed for the current step shapes them.
  Next Answer(Connection& c, const std::string& bytes);
  Next ShapedAnswer(Connection& c, const StepFault& fault, const std::string& bytes);
  void LogAnswer(const std::string& bytes);

  // Arms the step fault addressed by `step` (or by a prefix of `line`).
  void ArmFault(int64_t step, const std::string* line);
  // Logs the armed fault once, when it first changes an answer.
  void NoteFault();
  // Sends `text` followed by CR LF.
  Next Reply(Connection& c, const std::string& text) { return Answer(c, text + "\r\n"); }
  static Next AfterIo(IoStatus status);

  const Options& options_;
  State& state_;
  std::vector<FaultRule> rules_;
  int64_t clock_offset_ = 0;
  int id_ = 0;

  // Per connection.
  bool logged_in_ = false;
  bool user_given_ = false;
  std::string user_;
  int64_t commands_ = 0;
  std::unique_ptr<Download> pending_;
  std::vector<bool> prefix_fired_;  // per options_.faults entry
  const StepFault* fault_ = nullptr;  // armed for the current step
  int64_t fault_step_ = 0;
  bool fault_noted_ = false;
  bool muted_ = false;
  std::string close_reason_;
};

}  // namespace termsim

#endif  // KELVARA_TOOLS_TERMSIM_TERMINAL_H_
