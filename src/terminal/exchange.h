// The conversation engine: sends a session's command items to the terminal,
// judges every answer against the item's expected code, and carries out the
// item's follow-up (conversation.h) with a right answer: the activity
// report's collection, the file transfer, the download end's log line, the
// clock's capture.
#ifndef KELVARA_TERMINAL_EXCHANGE_H_
#define KELVARA_TERMINAL_EXCHANGE_H_

#include "terminal/session.h"

namespace kelvara {

// Goes through the command list from the item at Befehlsindex: reads the
// answer to that item first (on a new connection, the greeting), then sends
// each following command and judges its answer.  0 when every item got its
// right answer, else the wrong answer's code, the transfer's result or the
// channel's last error; every failure is written into the status row with
// the current progress.  An exchange that stops before the end of its list
// (a refusal with commands behind it, a socket error, a failed transfer)
// leaves the conversation stopped: later exchanges on the connection return
// that code at once and send nothing.
[[nodiscard]] int ExchangeCommands(Session& s);

// Goes on with items appended after an answer that was already judged: the
// end of an earlier exchange, or a refusal the job accepts (a module the
// terminal does not have yet).  That answer counts as a right "200" (the
// last answer is then not wrong), and the conversation continues by sending
// the item at Befehlsindex; otherwise as ExchangeCommands.
[[nodiscard]] int ContinueAfterJudgedAnswer(Session& s);

// Appends the greeting and the Supervisor login (USER, PASS).
void AppendLogin(Conversation& talk);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_EXCHANGE_H_
