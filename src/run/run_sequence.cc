#include "run/run_sequence.h"

#include "base/console.h"
#include "base/failure_line.h"
#include "db/status_record.h"
#include "platform/program_args.h"
#include "db/product_codes.h"
#include "run/arguments.h"
#include "run/job_table.h"

namespace kelvara {

namespace {

std::string SignalName(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT (Ctrl+C)";
    case 15: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

// Why the terminal's tenant could not be read, for the failure line.
void FailTenantRead(Output& out, const TenantRead& read, const ProductCodes& codes, int rc) {
  std::string list;
  for (const std::string& code : codes) list += (list.empty() ? "" : ",") + code;
  if (read.failed == TenantRead::kVersion) {
    if (rc == kNoRow)
      out.Fail("product codes", "no row of VEDIDIVI.QVS110LIZ matches the product codes " + list +
                                    " (PRODUCT_CODES in the settings file)");
    else
      out.Fail("database", StrFormat("cannot read the data version from VEDIDIVI.QVS110LIZ "
                                     "(error %d)", rc));
  } else if (rc == kNoRow) {
    out.Fail("terminal row", "the terminal has no row in VEDIDIVI.QVS1140TRM (TrmNam)");
  } else {
    out.Fail("database", StrFormat("cannot read the terminal's tenant from VEDIDIVI.QVS1140TRM "
                                   "(error %d)", rc));
  }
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
  out.SetStep("database");
  int rc = DbConnect(ctx.env, ctx.db, out.debug());
  if (rc != 0) {
    out.Log(StrFormat("DbConnect-Fehler %d   --> Abbruch", rc));
    if (!ctx.db.Failure.Step.empty())
      out.Fail(ctx.db.Failure.Step, ctx.db.Failure.Cause);
    else
      out.Fail("cannot connect to the database (the ODBC line above says why)");
    return rc;
  }
  if (out.debug()) ConsoleWrite("DbConnect\n");

  rc = row.Start(a.User, a.QuellDatei, a.Typ);
  if (rc != 0) {
    out.Log(StrFormat("Fehler Schreiben Qvs1140Trm : %d", rc));
    row.ShowWriteFailure(rc);
    // The run goes on, but nothing on the site will show its progress (a
    // failed write has said why in its ODBC line already).
    if (rc == kNoRow)
      out.Warn(a.Terminalname + ": the terminal has no row in VEDIDIVI.QVS1140TRM (TrmNam); "
               "the run keeps no status for it");
  }

  // The site's product codes; a malformed setting ends the run.
  ProductCodeSetting codes = ReadProductCodes(ctx.env, ctx.db.IniPath);
  if (!codes.error.empty()) {
    ConsolePrintf("%s !!!\n", codes.error.c_str());
    out.Log(codes.error + " --> Abbruch");
    out.Fail("settings", codes.error);
    row.End();
    return 1;
  }

  TenantRead read;
  rc = SQL_Read_TrmMandant(ctx.db, codes.codes, a.Terminalname, ctx.tenant.TrmLiz,
                           ctx.tenant.TrmMnd, &read);
  if (rc != 0) {
    std::string line = StrFormat("Firmenzugeh\xF6rigkeit des Terminals %s kann nicht ermittelt werden!",
                                 a.Terminalname.c_str());
    out.Log(line);
    // The log names the table whose read failed.
    out.Log(StrFormat("Fehler Lesen %s : %d",
                      read.failed == TenantRead::kVersion ? "Qvs110Liz" : "Qvs1140Trm", rc));
    FailTenantRead(out, read, codes.codes, rc);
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
    JobOutcome outcome = ctx.job->run(ctx);
    result = outcome.result;
    if (outcome.ends_run) {
      // A job ended the run at once: no end of run, but the row must not stay
      // marked active.
      row.End();
      return result;
    }
  }

  // End of run.
  out.SetStep("end of run");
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
  // What was interrupted is the step the run was at.
  ctx.out.Fail(ctx.out.step(), "interrupted by " + SignalName(signal));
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
  ctx.out.SetRunLog(EnvironmentValue(kRunLogVariable));
  int result = 0;
  if (std::optional<int> early = PrepareArguments(ctx.args, ctx.out, argc, argv, &ctx.job)) {
    result = *early;
  } else {
    result = RunSequence(ctx);
    ctx.row.RetryEnd();
  }
  // Standard output has its lines; a person learns on standard error what
  // failed, where and why.
  if (result != 0) {
    ConsoleFlush();
    ErrorWrite(FailureLine(ctx.args.Terminalname, ctx.out.failure(), result));
  }
  return result;
}

}  // namespace kelvara
