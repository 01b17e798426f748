// The jobs that are one fixed conversation: application download (1),
// presentation delete (90), set clock (20), activity query (30, 31) and
// registry write (40).  Each logs in, runs its command list through the
// exchange and returns the exchange's result.
#ifndef KELVARA_TERMINAL_COMMAND_JOBS_H_
#define KELVARA_TERMINAL_COMMAND_JOBS_H_

#include "base/job.h"
#include "terminal/session.h"

namespace kelvara {

JobOutcome DownloadApplication(const JobArguments& args, Session& s);
JobOutcome DeletePresentation(const JobArguments& args, Session& s);
JobOutcome SetTerminalTime(const JobArguments& args, Session& s);
JobOutcome QueryActive(const JobArguments& args, Session& s);
JobOutcome WriteRegistry(const JobArguments& args, Session& s);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_COMMAND_JOBS_H_
