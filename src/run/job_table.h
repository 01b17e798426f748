// The job types, one row per range of type numbers (the third argument as
// given): what the job does and what its arguments mean, the checks of its
// own arguments, what it prepares before the database and the terminal are
// contacted, and the job itself.  The argument checks, the run sequence and
// the dispatch read this table; nothing else knows the type numbers of the
// jobs.  The type table of docs/manual.md lists the same rows (a test holds the two
// the same).
//
// A new job type is a new row: its texts, its own checks (or none), its
// pre-step (or none) and its handler, which gets the run's parts and hands
// back its JobOutcome.
#ifndef KELVARA_RUN_JOB_TABLE_H_
#define KELVARA_RUN_JOB_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/job.h"
#include "base/output.h"

namespace kelvara {

struct RunContext;

struct JobType {
  int16_t first;  // the type numbers of the row, first to last
  int16_t last;
  const char* job;     // what the job does
  const char* profil;  // what the fourth argument means to it
  const char* quelle;  // what the fifth argument means to it
  // The checks of the type's own arguments, after the checks every type
  // has: nullopt when the run goes on, else its exit result (after the
  // console and log lines).  May turn the arguments into the form the job
  // takes.  Null: no checks of its own.
  std::optional<int> (*check)(JobArguments& args, Output& out);
  // Before the database and the terminal are contacted.  Null: nothing.
  void (*prepare)(RunContext& ctx);
  // The job, once the terminal is connected.
  JobOutcome (*run)(RunContext& ctx);
  // In the manual's type table.  False for a type number callers are not
  // told of but that has always run.
  bool listed = true;
};

std::span<const JobType> JobTypes();

// The row of the type number as given on the command line; null for a
// number no row has.
const JobType* FindJobType(int typ);

// The row's type numbers as the manual writes them: "7", "3, 4", "902..907".
std::string TypeNumbers(const JobType& type);

}  // namespace kelvara

#endif  // KELVARA_RUN_JOB_TABLE_H_
