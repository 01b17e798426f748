#include "terminal/session.h"

#include "base/console.h"

namespace kelvara {

namespace {

int OpenChannelSteps(Session& s, const std::string& terminal_name) {
  int error = 0;
  s.talk.Kanal = SocketChannel::Create(&error);
  if (!s.talk.Kanal) {
    s.out.Log(StrFormat("Fehler beim Erzeugen Socket : %d", error));
    if (s.out.debug()) ConsolePrintf("Socket-Error: %d\n", error);
    return error;
  }
  int rc = s.talk.Kanal->ResolveHost(terminal_name);
  if (rc != 0) {
    ConsoleWrite("Terminal nicht gefunden!\n");
    return rc;
  }
  rc = s.talk.Kanal->SetPort(kTerminalPort);
  if (rc != 0) return rc;
  rc = s.talk.Kanal->SetTimeout(kSocketTimeoutSeconds);
  if (rc != 0) return rc;
  s.talk.Kanal->SetWaitNotice(s.out.wait_notice());
  if (s.out.debug()) ConsoleWrite("Start Socket\n\n");
  if (s.talk.Kanal->Connect() != 0) {
    int e = s.talk.Kanal->LastError();
    if (s.out.debug()) ConsolePrintf("SocketOpen-Error: %d", e);
    return e;
  }
  return 0;
}

}  // namespace

int OpenChannel(Session& s, const std::string& terminal_name) {
  s.talk.stopped = OpenChannelSteps(s, terminal_name);
  return s.talk.stopped;
}

void CloseChannel(Session& s) {
  if (!s.talk.Kanal) return;
  (void)s.talk.Kanal->Close();  // nothing is left to tell the terminal
  s.talk.Kanal.reset();
}

void SocketErrorPath(Session& s, int error) {
  s.out.Log(StrFormat("Socket-Error : %d", error));
  if (s.out.debug()) ConsolePrintf("Socket-Error: %d\n", error);
  s.row.Report(error, 0);
  s.row.End("");
}

}  // namespace kelvara
