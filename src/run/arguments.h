// Process entry: log paths, start banner, the argument checks and the
// per-type preparation of the RunContext.
#ifndef KELVARA_RUN_ARGUMENTS_H_
#define KELVARA_RUN_ARGUMENTS_H_

#include <optional>

#include "run/run_context.h"

namespace kelvara {

// Fills ctx from argv.  nullopt: all checks passed and the run goes on;
// otherwise the exit result of a failed check (after its console and log
// lines).
std::optional<int> PrepareArguments(RunContext& ctx, int argc, char** argv);

}  // namespace kelvara

#endif  // KELVARA_RUN_ARGUMENTS_H_
