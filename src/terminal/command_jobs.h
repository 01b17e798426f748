// The jobs that are one fixed conversation: application download (1),
// presentation delete (90), set clock (20), activity query (30, 31) and
// registry write (40).
#ifndef KELVARA_TERMINAL_COMMAND_JOBS_H_
#define KELVARA_TERMINAL_COMMAND_JOBS_H_

#include "run/run_context.h"

namespace kelvara {

int DownloadApplication(RunContext& ctx);
int DeletePresentation(RunContext& ctx);
int SetTerminalTime(RunContext& ctx);
int QueryActive(RunContext& ctx);
int WriteRegistry(RunContext& ctx);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_COMMAND_JOBS_H_
