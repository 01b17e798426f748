// Run sequence: database connect, job-start mark, tenant read, channel
// set-up, dispatch on the job type, end of run.
#ifndef KELVARA_RUN_RUN_SEQUENCE_H_
#define KELVARA_RUN_RUN_SEQUENCE_H_

#include "run/run_context.h"

namespace kelvara {

// Runs everything after the argument checks; returns the process result.
int RunSequence(RunContext& ctx);

// Creates Kanal, resolves Terminalname, sets port and timeout and connects,
// with the set-up's console and log lines.  0 or the socket error code (Kanal
// may then be null or unconnected).
int OpenChannel(RunContext& ctx);

// Logs the socket error and writes status code E and the end mark into the
// terminal's row.
void SocketErrorPath(RunContext& ctx, int error);

// Clears the active mark of the terminal's row before a fatal exit.
void ClearActiveMark(RunContext& ctx);

}  // namespace kelvara

#endif  // KELVARA_RUN_RUN_SEQUENCE_H_
