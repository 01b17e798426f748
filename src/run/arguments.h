// Process entry: log paths, start banner, the argument checks and the
// per-type preparation of the RunContext.
#ifndef KELVARA_RUN_ARGUMENTS_H_
#define KELVARA_RUN_ARGUMENTS_H_

#include <optional>

#include "base/job.h"
#include "base/output.h"

namespace kelvara {

constexpr const char* kDefaultSchema = "VEDIDIVI";
constexpr const char* kDefaultMaxTimeDifference = "90";

// Fills args from argv (and switches the output's debug mode).  nullopt: all checks passed and the run goes on;
// otherwise the exit result of a failed check (after its console and log
// lines).
[[nodiscard]] std::optional<int> PrepareArguments(JobArguments& args, Output& out, int argc,
                                                  char** argv);

}  // namespace kelvara

#endif  // KELVARA_RUN_ARGUMENTS_H_
