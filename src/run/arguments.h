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

struct JobType;

// Fills args from argv (and switches the output's debug mode): the checks
// every type has, then those of the type's own row of the job table
// (run/job_table.h), whose row goes to *job (null for a type number no row
// has).  nullopt: all checks passed and the run goes on; otherwise the exit
// result of a failed check (after its console and log lines).
[[nodiscard]] std::optional<int> PrepareArguments(JobArguments& args, Output& out, int argc,
                                                  char** argv, const JobType** job = nullptr);

// The checks of the types' own arguments (the job table's rows use them).
// Each is nullopt when the run goes on, else the exit result 1.
// Types 1 to 7: the source file exists; its directory, name and base name.
std::optional<int> CheckSourceFile(JobArguments& args, Output& out);
// Types 2 to 7: the same, and the profile and the source's name are plain
// file names.
std::optional<int> CheckDesignFiles(JobArguments& args, Output& out);
// Type 20: "*NOW" in any letter case, or ddmmyyyyhhmiss (a shorter text
// padded with "0") that is a real date and time.
std::optional<int> CheckClockText(JobArguments& args, Output& out);
// Type 22: no number of minutes (or 0) is the default difference.
std::optional<int> DefaultTimeDifference(JobArguments& args, Output& out);
// Type 40: DATA:STRING... or DATA:INT..., its keyword in upper case.
std::optional<int> CheckRegistryData(JobArguments& args, Output& out);
// Types 902 to 907: the presentation type 2 to 7 (SubTyp) of the deletion,
// which runs as type 90.
std::optional<int> DeletionType(JobArguments& args, Output& out);

}  // namespace kelvara

#endif  // KELVARA_RUN_ARGUMENTS_H_
