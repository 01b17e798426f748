/*
 * The job table maps each range of type numbers to its texts, its own argument checks, an optional
 * pre-step and its handler. PrepareArguments finds the row with FindJobType, stores it in
 * RunContext::job and runs its check. RunSteps later calls prepare before connecting to the
 * database and run once the channel is open. The handlers are thin adapters that pass each job
 * only the RunContext parts it uses.
 */
#include "run/job_table.h"

#include "presentation/all_designs.h"
#include "presentation/profile_download.h"
#include "run/arguments.h"
#include "run/run_context.h"
#include "terminal/command_jobs.h"
#include "terminal/time_sync.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

// An application download announces its file's checksum: the file is known
// from the arguments, so it is read while the database and the terminal are
// connected and the login runs.
void PrepareApplication(RunContext& ctx) {
  // RunSteps calls this before DbConnect, and CheckSourceFile has already found QuellDatei by
  // then.
  PrepareTransfer(ctx.session.upload, ctx.env, ctx.args.QuellDatei);
}

JobOutcome Application(RunContext& ctx) { return DownloadApplication(ctx.args, ctx.session); }
// Types 2 to 7 all share this handler, and args.Typ reaches DownloadProfile unchanged.
JobOutcome Design(RunContext& ctx) {
  return DownloadProfile(ctx.args, ctx.tenant, ctx.db, ctx.session);
}
JobOutcome SetClock(RunContext& ctx) { return SetTerminalTime(ctx.args, ctx.session); }
JobOutcome Clock(RunContext& ctx) { return TerminalTime(ctx.args, ctx.session); }
JobOutcome Activity(RunContext& ctx) { return QueryActive(ctx.args, ctx.session); }
JobOutcome Registry(RunContext& ctx) { return WriteRegistry(ctx.args, ctx.session); }
JobOutcome AllDesigns(RunContext& ctx) {
  return DownloadAllDesigns(ctx.args, ctx.tenant, ctx.db, ctx.session);
}
JobOutcome Delete(RunContext& ctx) { return DeletePresentation(ctx.args, ctx.session); }

constexpr const char* kUnused = "(unused)";
constexpr const char* kListEntry = "download-list entry";
constexpr const char* kModule = "the \".exc\" module";

// Ranges must not overlap, because FindJobType returns the first row covering a number. For
// example, 904 finds the 902..907 row. DeletionType then sets SubTyp to "4" and Typ to 90, but the
// row already chosen stays in use.
constexpr JobType kJobTypes[] = {
    {1, 1, "download an application program", kUnused, "the program file", CheckSourceFile,
     PrepareApplication, Application},
    {2, 2, "customer design (logo)", kListEntry, "the bitmap", CheckDesignFiles, nullptr, Design},
    {3, 4, "internal / external presentation", kListEntry, kModule, CheckDesignFiles, nullptr,
     Design},
    {5, 6, "welcome board / news board", kListEntry, kModule, CheckDesignFiles, nullptr, Design},
    {7, 7, "ticker", kListEntry, kModule, CheckDesignFiles, nullptr, Design},
    {20, 20, "set the terminal's clock",
     "ddmmyyyyhhmmss, a real date and time (a shorter text is padded with 0 first), or *NOW in "
     "any case",
     kUnused, CheckClockText, nullptr, SetClock},
    {21, 21, "read the terminal's clock (prints one line)", kUnused, kUnused, nullptr, nullptr,
     Clock},
    {22, 22, "set the host clock from the terminal", "allowed difference in minutes (default 90)",
     kUnused, DefaultTimeDifference, nullptr, Clock},
    {30, 31, "activity query (prints the report)", kUnused, kUnused, nullptr, nullptr, Activity},
    {40, 40, "write a registry value", "DATA:STRING... or DATA:INT...", kUnused,
     CheckRegistryData, nullptr, Registry},
    {50, 50, "all long-running designs of the terminal", kUnused, kUnused, nullptr, nullptr,
     AllDesigns},
    // The deletion as it runs (902..907 become 90 with their type): given
    // directly, it deletes with an empty type ("Type= ").
    {90, 90, "delete presentation without a type", "presentation name", kUnused, nullptr,
     nullptr, Delete, false},
    {902, 907, "delete presentation of type 2..7", "presentation name", kUnused,
     DeletionType, nullptr, Delete},
};

}  // namespace

std::span<const JobType> JobTypes() { return kJobTypes; }

// A linear scan over the rows: 5 and 6 both give the welcome/news board row, while 8 or 91 give
// null.
const JobType* FindJobType(int typ) {
  for (const JobType& type : kJobTypes)
    if (typ >= type.first && typ <= type.last) return &type;
  return nullptr;
}

// Examples: {7,7} gives "7", {3,4} gives "3, 4", and {902,907} gives "902..907".
std::string TypeNumbers(const JobType& type) {
  if (type.first == type.last) return std::to_string(type.first);
  if (type.last == type.first + 1)
    return std::to_string(type.first) + ", " + std::to_string(type.last);
  return std::to_string(type.first) + ".." + std::to_string(type.last);
}

}  // namespace kelvara
