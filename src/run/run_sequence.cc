#include "run/run_sequence.h"

#include "base/console.h"
#include "db/product_codes.h"
#include "presentation/all_designs.h"
#include "presentation/profile_download.h"
#include "run/arguments.h"
#include "terminal/command_jobs.h"
#include "terminal/time_sync.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

JobOutcome Dispatch(RunContext& ctx) {
  const JobArguments& a = ctx.args;
  Session& s = ctx.session;
  switch (a.Typ) {
    case 1: return DownloadApplication(a, s);
    case 2: case 3: case 4: case 5: case 6: case 7:
      return DownloadProfile(a, ctx.tenant, ctx.db, s);
    case 20: return SetTerminalTime(a, s);
    case 21: case 22: return TerminalTime(a, s);
    case 30: case 31: return QueryActive(a, s);
    case 40: return WriteRegistry(a, s);
    case 50: return DownloadAllDesigns(a, ctx.tenant, ctx.db, s);
    case 90: return DeletePresentation(a, s);
    default:
      ConsoleWrite("\nunbekanntes Kommando !!!\n");
      return {};
  }
}

// Everything after the argument checks, up to the end of run.
int RunSteps(RunContext& ctx) {
  Output& out = ctx.out;
  const JobArguments& a = ctx.args;
  StatusRow& row = ctx.row;
  Session& s = ctx.session;

  // An application download announces its file's checksum: the file is
  // known from the arguments, so it is read while the database and the
  // terminal are connected and the login runs.
  if (a.Typ == 1) PrepareTransfer(s, a.QuellDatei);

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
      ConsoleWrite(line);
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
  s.Befehlsliste.Destroy();

  // The terminal's code becomes the exit code only when its last answer was
  // judged wrong; after a right answer the job's own result (a socket error,
  // a failed transfer) stands.
  std::string& last = s.LetzteAntwort;
  if (s.LetzteAntwortFalsch && !last.empty() && !last.starts_with("250") &&
      !last.starts_with("200") && !last.starts_with("120")) {
    last.resize(std::min<size_t>(3, last.size()));
    result = Atoi(last);
  }
  out.Log("****** Programm Kelvara.exe beendet ******");
  if (out.debug()) ConsolePrintf("%s\n", last.c_str());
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
  ctx.row.Report(result, ctx.session.Fortschritt);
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
  if (std::optional<int> early = PrepareArguments(ctx.args, ctx.out, argc, argv)) return *early;
  int result = RunSequence(ctx);
  ctx.row.RetryEnd();
  return result;
}

}  // namespace kelvara
