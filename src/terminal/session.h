// Session: the conversation with one terminal and the parts it works with.
//
// A session holds the three parts of a job's time with the terminal: the
// conversation (channel, command list, whether it is in step), the upload in
// progress, and the answers captured for the job.  It refers to the run's
// output, the status report (the terminal's row) and the environment, which
// outlive it.  A run has one session; a run of type 50 opens and closes its
// channel once per design.
#ifndef KELVARA_TERMINAL_SESSION_H_
#define KELVARA_TERMINAL_SESSION_H_

#include <cstdint>
#include <string>

#include "base/output.h"
#include "base/status_report.h"
#include "base/text.h"
#include "platform/env.h"
#include "terminal/conversation.h"
#include "terminal/socket_channel.h"
#include "terminal/upload.h"

namespace kelvara {

constexpr uint16_t kTerminalPort = 5010;
constexpr int kSocketTimeoutSeconds = 30;

// What the terminal's answers left for the job and the end of run.
struct CapturedAnswers {
  std::string LetzteAntwort;  // at most 223 characters
  // The last answer was judged wrong (only then does the end of run take the
  // exit code from it).
  bool LetzteAntwortFalsch = false;
  std::string Aktivtext;     // the activity report, at most 999 characters
  std::string Terminalzeit;  // the clock text, at most 16 characters
};

struct Session {
  Session(Output& out, StatusReport& row, Env& env) : out(out), row(row), env(env) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Output& out;
  StatusReport& row;
  Env& env;

  Conversation talk;
  Upload upload;
  CapturedAnswers answers;
};

// Creates the channel, resolves the terminal name, sets port and time-out and
// connects, with the set-up's console and log lines.  0 or the socket error
// code (the channel may then be null or unconnected, and the conversation
// counts as stopped with that code).  A new connection starts a new conversation.
[[nodiscard]] int OpenChannel(Session& s, const std::string& terminal_name);

// A socket error in words for the failure line ("connection refused",
// "socket error 10047").
std::string SocketCause(int code);

// Closes and releases the channel, if any.
void CloseChannel(Session& s);

// The socket-error path: logs the error, writes it as the status code and
// writes the end mark.
void SocketErrorPath(Session& s, int error);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_SESSION_H_
