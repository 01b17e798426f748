#include "run/run_sequence.h"

#include "db/queries.h"
#include "db/status_record.h"
#include "presentation/all_designs.h"
#include "presentation/profile_download.h"
#include "base/console.h"
#include "terminal/command_jobs.h"
#include "terminal/time_sync.h"

namespace kelvara {

namespace {

using JobHandler = int (*)(RunContext&);

JobHandler HandlerFor(int16_t typ) {
  switch (typ) {
    case 1: return DownloadApplication;
    case 2: case 3: case 4: case 5: case 6: case 7: return DownloadProfile;
    case 20: return SetTerminalTime;
    case 21: case 22: return TerminalTime;
    case 30: case 31: return QueryActive;
    case 40: return WriteRegistry;
    case 50: return DownloadAllDesigns;
    case 90: return DeletePresentation;
    default: return nullptr;
  }
}

void ReportWriteFailure(RunContext& ctx, int rc, const char* prefix) {
  if (rc != 0 && ctx.DebugFlag)
    ConsolePrintf("%sSchreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", prefix, rc);
}

// The end mark (TrmDac 0); a failing write shows on the debug console after
// `prefix`.
void WriteEndMark(RunContext& ctx, const char* prefix) {
  int rc = SQL_Update_TrmEnd(ctx.Db, ctx.Terminalname, ctx.Now());
  ReportWriteFailure(ctx, rc, prefix);
}

}  // namespace

void ClearActiveMark(RunContext& ctx) { WriteEndMark(ctx, ""); }

void SocketErrorPath(RunContext& ctx, int error) {
  ctx.Log(StrFormat("Socket-Error : %d", error));
  if (ctx.DebugFlag) ConsolePrintf("Socket-Error: %d\n", error);
  int rc = SQL_Update_TrmStatus(ctx.Db, ctx.Terminalname, ctx.Now(), error, 0);
  ReportWriteFailure(ctx, rc, "");
  WriteEndMark(ctx, "");
  ctx.EndeGeschrieben = true;
}

int OpenChannel(RunContext& ctx) {
  int error = 0;
  ctx.Kanal = SocketChannel::Create(&error);
  if (!ctx.Kanal) {
    ctx.Log(StrFormat("Fehler beim Erzeugen Socket : %d", error));
    if (ctx.DebugFlag) ConsolePrintf("Socket-Error: %d\n", error);
    return error;
  }
  int rc = ctx.Kanal->ResolveHost(ctx.Terminalname);
  if (rc != 0) {
    ConsoleWrite("Terminal nicht gefunden!\n");
    return rc;
  }
  ctx.Kanal->SetPort(kTerminalPort);
  rc = ctx.Kanal->SetTimeout(kSocketTimeoutSeconds);
  if (rc != 0) return rc;
  if (ctx.DebugFlag) ConsoleWrite("Start Socket\n\n");
  if (ctx.Kanal->Connect() != 0) {
    int e = ctx.Kanal->LastError();
    if (ctx.DebugFlag) ConsolePrintf("SocketOpen-Error: %d", e);
    return e;
  }
  return 0;
}

int RunSequence(RunContext& ctx) {
  // Database, job-start mark, tenant keys.
  ctx.Ergebnis = DbConnect(ctx.Db, ctx.DebugFlag);
  if (ctx.Ergebnis != 0) {
    ctx.Log(StrFormat("DbConnect-Fehler %d   --> Abbruch", ctx.Ergebnis));
    return ctx.Ergebnis;
  }
  if (ctx.DebugFlag) ConsoleWrite("DbConnect\n");

  ctx.Ergebnis = SQL_Update_TrmStart(ctx.Db, ctx.Terminalname, ctx.Now(), ctx.User,
                                     ctx.QuellDatei, ctx.Typ);
  if (ctx.Ergebnis != 0) {
    ctx.Log(StrFormat("Fehler Schreiben Qvs1140Trm : %d", ctx.Ergebnis));
    if (ctx.DebugFlag)
      ConsolePrintf("Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", ctx.Ergebnis);
  }

  ctx.Ergebnis = SQL_Read_TrmMandant(ctx.Db, ctx.Terminalname, ctx.TrmLiz, ctx.TrmMnd);
  if (ctx.Ergebnis != 0) {
    std::string line = StrFormat("Firmenzugeh\xF6rigkeit des Terminals %s kann nicht ermittelt werden!",
                                 ctx.Terminalname.c_str());
    ctx.Log(line);
    ctx.Log(StrFormat("Fehler Lesen Qvs1140Trm : %d", ctx.Ergebnis));
    if (ctx.DebugFlag) {
      ConsolePrintf("Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", ctx.Ergebnis);
      ConsoleWrite(line);
    }
    ClearActiveMark(ctx);
    return 1;
  }

  // Channel, then the job or the socket-error path.
  int error = OpenChannel(ctx);
  if (error != 0) {
    SocketErrorPath(ctx, error);
    ctx.Ergebnis = error;
  } else if (JobHandler handler = HandlerFor(ctx.Typ)) {
    ctx.Ergebnis = handler(ctx);
    if (ctx.Abbruch) {
      // A job ended the run at once: no end of run, but the row must not stay
      // marked active (unless a socket-error path has just cleared it).
      if (!ctx.EndeGeschrieben) ClearActiveMark(ctx);
      return ctx.Ergebnis;
    }
  } else {
    ConsoleWrite("\nunbekanntes Kommando !!!\n");
  }

  // End of run.
  if (!ctx.EndeGeschrieben) WriteEndMark(ctx, "\n");
  if (ctx.Kanal) {
    ctx.Kanal->Close();
    ctx.Kanal.reset();
  }
  ctx.Befehlstext.clear();
  ctx.Befehlsliste.Destroy();

  const std::string& last = ctx.LetzteAntwort;
  if (!last.empty() && !last.starts_with("250") && !last.starts_with("200") &&
      !last.starts_with("120")) {
    ctx.LetzteAntwort.resize(std::min<size_t>(3, ctx.LetzteAntwort.size()));
    ctx.Ergebnis = Atoi(ctx.LetzteAntwort);
  }
  ctx.Log("****** Programm Kelvara.exe beendet ******");
  if (ctx.DebugFlag) ConsolePrintf("%s\n", ctx.LetzteAntwort.c_str());
  return ctx.Ergebnis;
}

}  // namespace kelvara
