/*
 * Opens and closes a session's channel to the terminal and puts socket errors into words for the
 * failure line. OpenChannel runs the set-up steps and stores their result in talk.stopped, so a
 * failed open stops the conversation with that code and a successful one resets it to 0.
 */
#include "terminal/session.h"

#include "base/console.h"
#include "base/result_codes.h"

namespace kelvara {

namespace {

// The steps run in a fixed order: create, resolve, port, timeout, wait notice, connect. The first
// failure returns its code at once.
int OpenChannelSteps(Session& s, const std::string& terminal_name) {
  s.out.SetStep(StrFormat("connect to port %d", kTerminalPort));
  int error = 0;
  s.talk.Kanal = SocketChannel::Create(&error);
  if (!s.talk.Kanal) {
    s.out.Log(StrFormat("Fehler beim Erzeugen Socket : %d", error));
    if (s.out.debug()) ConsolePrintf("Socket-Error: %d\n", error);
    s.out.Fail("cannot create a socket: " + SocketCause(error));
    return error;
  }
  int rc = s.talk.Kanal->ResolveHost(terminal_name);
  if (rc != 0) {
    ConsoleWrite("Terminal nicht gefunden!\n");
    s.out.Fail(SocketCause(rc));
    return rc;
  }
  rc = s.talk.Kanal->SetPort(kTerminalPort);
  // A failed port or timeout returns its code without a failure line.
  if (rc != 0) return rc;
  rc = s.talk.Kanal->SetTimeout(kSocketTimeoutSeconds);
  if (rc != 0) return rc;
  s.talk.Kanal->SetWaitNotice(s.out.wait_notice());
  if (s.out.debug()) ConsoleWrite("Start Socket\n\n");
  if (s.talk.Kanal->Connect() != 0) {
    int e = s.talk.Kanal->LastError();
    if (s.out.debug()) ConsolePrintf("SocketOpen-Error: %d", e);
    // The return value stays LastError, while Cause gives the failure line the reason behind a
    // 10053. A time-out cause is worded with the seconds waited.
    const int cause = s.talk.Kanal->Cause();
    s.out.Fail(cause == kWsaEtimedout
                   ? StrFormat("no connection within %d s", kSocketTimeoutSeconds)
                   : SocketCause(cause));
    return e;
  }
  return 0;
}

}  // namespace

std::string SocketCause(int code) {
  // The table of results has words for the errors a terminal's socket meets.
  for (const ResultCode& known : KnownResults())
    if (known.code == code) return std::string(known.meaning);
  // A code missing from the table is shown by number.
  return StrFormat("socket error %d", code);
}

int OpenChannel(Session& s, const std::string& terminal_name) {
  s.talk.stopped = OpenChannelSteps(s, terminal_name);
  return s.talk.stopped;
}

void CloseChannel(Session& s) {
  if (!s.talk.Kanal) return;
  (void)s.talk.Kanal->Close();  // nothing is left to tell the terminal
  // Resetting makes a second CloseChannel do nothing.
  s.talk.Kanal.reset();
}

void SocketErrorPath(Session& s, int error) {
  s.out.Log(StrFormat("Socket-Error : %d", error));
  if (s.out.debug()) ConsolePrintf("Socket-Error: %d\n", error);
  s.row.Report(error, 0);
  s.row.End("");
}

}  // namespace kelvara
