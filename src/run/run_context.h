// RunContext: the one owner of a run's parts.
//
// Created once by KelvaraMain and never copied.  It owns the parts and hands
// each function only the ones it uses: the checked arguments (JobArguments),
// the output (communication log and console), the database connection, the
// terminal's tenant keys, the terminal's status row, and the session with the
// terminal (channel and exchange state).  The environment (files, child
// processes, clock) is the caller's.
#ifndef KELVARA_RUN_RUN_CONTEXT_H_
#define KELVARA_RUN_RUN_CONTEXT_H_

#include "base/job.h"
#include "base/output.h"
#include "db/db_context.h"
#include "db/queries.h"
#include "db/status_row.h"
#include "platform/env.h"
#include "run/job_table.h"
#include "terminal/session.h"

namespace kelvara {

struct RunContext {
  explicit RunContext(Env& env) : env(env), out(env) { db.Out = &out; }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Env& env;
  Output out;
  JobArguments args;
  DbContext db;
  Tenant tenant;
  StatusRow row{db, out, args.Terminalname};
  Session session{out, row, env};
  // The job table's row of the type (run/job_table.h); null for a type
  // number no row has.
  const JobType* job = nullptr;
};

}  // namespace kelvara

#endif  // KELVARA_RUN_RUN_CONTEXT_H_
