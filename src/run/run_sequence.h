// Run sequence: database connect, job-start mark, tenant read, channel
// set-up, dispatch on the job type, end of run.
#ifndef KELVARA_RUN_RUN_SEQUENCE_H_
#define KELVARA_RUN_RUN_SEQUENCE_H_

#include "run/run_context.h"

namespace kelvara {

// Runs everything after the argument checks; returns the run's result.  A
// stop signal noticed at one of the run's waits ends the run there: the
// status code 128 + signal, the end mark and one log line are written, and
// 128 + signal is the result.
[[nodiscard]] int RunSequence(RunContext& ctx);

// The environment variable naming a file that gets a copy of the run's own
// log lines (Output::SetRunLog).
constexpr const char* kRunLogVariable = "KELVARA_RUN_LOG";

// The whole program: argument checks, then the run sequence, on the given
// environment, and at the very end the second attempt at an end mark that
// could not be written.  A result other than 0 ends with the failure line
// on standard error (base/failure_line.h).  Returns the run's result (the
// caller turns it into the exit status).
[[nodiscard]] int KelvaraMain(int argc, char** argv, Env& env);

}  // namespace kelvara

#endif  // KELVARA_RUN_RUN_SEQUENCE_H_
