#include "run/run_sequence.h"

#include "base/console.h"
#include "db/product_codes.h"
#include "run/arguments.h"
#include "run/job_table.h"

namespace kelvara {

namespace {

// The job of the type's row; a type number no row has runs nothing.
JobOutcome Dispatch(RunContext& ctx) {
  if (!ctx.job) {
    ConsoleWrite("\nunbekanntes Kommando !!!\n");
    return {};
  }
  return ctx.job->run(ctx);
}

// Everything after the argument checks, up to the end of run.
int RunSteps(RunContext& ctx) {
  Output& out = ctx.out;
  const JobArguments& a = ctx.args;
  StatusRow& row = ctx.row;
  Session& s = ctx.session;

  // What the job prepares before the database and the terminal are
  // contacted.
  if (ctx.job && ctx.job->prepare) ctx.job->prepare(ctx);

  // Database, job-start mark, tenant keys.
  int rc = DbConnect(ctx.env, ctx.db, out.debug());
  if (rc != 0) {
    out.Log(StrFormat("DbConnect-Fehler %d   --> Abbruch", rc));
    return rc;
  }
  if (out.debug()) ConsoleWrite("DbConnect\n");

  rc = row.Start(a.User, a.QuellDatei, a.Typ);
  if (rc != 0) {
    out.Log(StrFormat("Fehler Schreiben Qvs1140Trm : %d", rc));
    row.ShowWriteFailure(rc);
  }

  // The site's product codes; a malformed setting ends the run.
  ProductCodeSetting codes = ReadProductCodes(ctx.env, ctx.db.IniPath);
  if (!codes.error.empty()) {
    ConsolePrintf("%s !!!\n", codes.error.c_str());
    out.Log(codes.error + " --> Abbruch");
    row.End();
    return 1;
  }

  rc = SQL_Read_TrmMandant(ctx.db, codes.codes, a.Terminalname, ctx.tenant.TrmLiz,
                           ctx.tenant.TrmMnd);
  if (rc != 0) {
    std::string line = StrFormat("Firmenzugeh\xF6rigkeit des Terminals %s kann nicht ermittelt werden!",
                                 a.Terminalname.c_str());
    out.Log(line);
    out.Log(StrFormat("Fehler Lesen Qvs1140Trm : %d", rc));
    if (out.debug()) {
      ConsolePrintf("Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", rc);
      ConsoleWriteOutside(line);
    }
    row.End();
    return 1;
  }

  // Channel, then the job or the socket-error path.
  int result = 0;
  int error = OpenChannel(s, a.Terminalname);
  if (error != 0) {
    SocketErrorPath(s, error);
    result = error;
  } else {
    JobOutcome outcome = Dispatch(ctx);
    result = outcome.result;
    if (outcome.ends_run) {
      // A job ended the run at once: no end of run, but the row must not stay
      // marked active.
      row.End();
      return result;
    }
  }

  // End of run.
  row.End("\n");
  CloseChannel(s);
  s.talk.Restart();

  // The terminal's code becomes the exit code only when its last answer was
  // judged wrong; after a right answer the job's own result (a socket error,
  // a failed transfer) stands.
  std::string& last = s.answers.LetzteAntwort;
  if (s.answers.LetzteAntwortFalsch && !last.empty() && !last.starts_with("250") &&
      !last.starts_with("200") && !last.starts_with("120")) {
    last.resize(std::min<size_t>(3, last.size()));
    result = Atoi(last);
  }
  out.Log("****** Programm Kelvara.exe beendet ******");
  if (out.debug()) ConsoleWriteOutside(last + "\n");
  return result;
}

// A stop signal ended the run at one of its waits (the archiver's process
// group is gone, the package staging directory removed): 128 + signal is the
// status code and the result, then the end mark and one log line.
int EndStoppedRun(RunContext& ctx, int signal) {
  const int result = 128 + signal;
  // The database calls of the clean-up no longer throw and end within
  // about a second of the stop (D17).
  BeginStopCleanUp(ctx.db);
  CloseChannel(ctx.session);
  ctx.row.Report(result, ctx.session.upload.Fortschritt);
  ctx.row.End();
  ctx.out.Log(StrFormat("****** Programm Kelvara.exe durch Signal %d abgebrochen ******", signal));
  return result;
}

}  // namespace

int RunSequence(RunContext& ctx) {
  try {
    return RunSteps(ctx);
  } catch (const RunStopped& stop) {
    return EndStoppedRun(ctx, stop.signal);
  }
}

int KelvaraMain(int argc, char** argv, Env& env) {
  RunContext ctx(env);
  if (std::optional<int> early = PrepareArguments(ctx.args, ctx.out, argc, argv, &ctx.job))
    return *early;
  int result = RunSequence(ctx);
  ctx.row.RetryEnd();
  return result;
}

}  // namespace kelvara
