// Command exchange: sends the job's command list to the terminal, judges
// every answer against its expected code, and performs the follow-ups
// (activity report collection, file transfer, download end log line, clock
// capture).
#ifndef KELVARA_TERMINAL_EXCHANGE_H_
#define KELVARA_TERMINAL_EXCHANGE_H_

#include "terminal/session.h"

namespace kelvara {

// continuation 0: read the greeting first; 1: the item at Befehlsindex counts
// as answered with "200".  0 on success, else the wrong answer's code, the
// transfer's result or the channel's last error; every failure is written
// into the status row with the current progress.  An exchange that stops
// before the end of its list (a refusal with commands behind it, a socket
// error, a failed transfer) leaves the session stopped: later exchanges on
// the connection return that code at once and send nothing.
[[nodiscard]] int ExchangeCommands(Session& s, int continuation);

// Appends the three Supervisor login items.
void AppendLogin(Session& s);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_EXCHANGE_H_
