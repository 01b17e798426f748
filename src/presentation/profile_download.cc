#include "presentation/profile_download.h"

#include "db/status_record.h"
#include "platform/path.h"
#include "terminal/checksum.h"
#include "presentation/packages.h"
#include "presentation/time_control.h"
#include "base/console.h"
#include "terminal/exchange.h"

namespace kelvara {

namespace {

// Ends the job at once with `code`; the run sequence then ends the run.
int Abort(RunContext& ctx, int code) {
  ctx.Abbruch = true;
  ctx.Ergebnis = code;
  return code;
}

// "200DOWNLOADxxx BEGIN TYP=t \"name\" size /C:checksum"
std::string BeginCommand(RunContext& ctx, const char* kind, const std::string& name,
                         const std::string& checksum_path) {
  return std::string("200DOWNLOAD") + kind + " BEGIN TYP=" + ctx.TypText + " \"" + name + "\" " +
         std::to_string(FileSize(ctx.Transferpfad)) + " /C:" + FileChecksum(checksum_path);
}

}  // namespace

int DownloadProfile(RunContext& ctx) {
  const int typ = ctx.Typ;
  ctx.Befehlsliste.Destroy();
  ctx.Befehlsindex = 0;

  ctx.Log(StrFormat("-->Download Kundendesign Typ %d", typ));
  ctx.Log("            Profile : " + ctx.Profil);
  ctx.Log("----------- SFile : " + ctx.QuellDatei);
  ctx.Log("            SFilePatch : " + ctx.QuellVerzeichnis);
  ctx.Log("            SFileName : " + ctx.QuellName);
  ctx.Log("----------- ExcName : " + ctx.QuellBasis);

  Gueltigkeit g;
  int wochentag = 1;
  int rc = ReadGueltigkeit(ctx, g, wochentag);
  if (rc != 0) {
    if (rc == 100)
      ConsoleWrite("Profil in Datenbank nicht gefunden \n");
    else
      ConsolePrintf("Fehler beim Lesen der Profildaten : %d\n", rc);
    ctx.Log("Profil in Datenbank nicht gefunden --> Abbruch");
    return Abort(ctx, rc);
  }

  if (typ == 2) {
    ctx.QuellBasis = "*none";
    rc = BuildLogoPackage(ctx);
    if (rc != 0) {
      ctx.Log(StrFormat("Logo-Prf konnte nicht erzeugt werden: %d", rc));
      return Abort(ctx, rc);
    }
  }
  if (typ == 3 || typ == 4) ctx.Transferpfad = ctx.QuellVerzeichnis + ctx.QuellName;
  if (typ >= 5 && typ <= 7) {
    rc = BuildTextPackage(ctx);
    if (rc != 0) {
      ctx.Log(StrFormat("Profile konnte nicht erzeugt werden: %d", rc));
      return Abort(ctx, rc);
    }
  }

  BuildTimeControl(ctx, g, wochentag);
  if (ctx.DebugFlag) ConsoleWrite("Befehlsfolge festlegen.\n");
  AppendLogin(ctx);

  // The first failure of the module query (a missing module is the normal
  // course), the module download or the profile download.
  int first_failure = 0;
  auto note = [&first_failure](int result) {
    if (first_failure == 0) first_failure = result;
  };

  if (typ >= 3 && typ <= 7) {
    ctx.Befehlsliste.Append("200QRYEXC TYP=" + ctx.TypText + " " + ctx.QuellName);
    rc = ExchangeCommands(ctx, 0);
    if (rc == 0) {
      ctx.Fortschritt = 100;
      SQL_Update_TrmStatus(ctx.Db, ctx.Terminalname, ctx.Now(), 0, 100);
      ctx.Log("   Modul im Terminal bereits vorhanden!");
      if (ctx.DebugFlag) ConsoleWrite("Modul im Terminal bereits vorhanden! \n");
    } else if (rc == 551) {
      ctx.Transferpfad = ctx.QuellVerzeichnis + ctx.QuellName;
      ctx.Befehlsliste.Append("200");
      ctx.Befehlsliste.Append(BeginCommand(ctx, "EXC", ctx.QuellName, ctx.QuellDatei));
      ctx.Befehlsliste.Append("250DOWNLOADEXC END ");
      note(ExchangeCommands(ctx, 1));
    } else {
      note(rc);
    }
  }

  if (typ == 2 || (typ >= 5 && typ <= 7)) {
    std::string name = ctx.Profil + ".prf";
    ctx.Transferpfad = ctx.QuellVerzeichnis + name;
    if (typ != 2) ctx.Befehlsliste.Append("200");
    ctx.Befehlsliste.Append(BeginCommand(ctx, "PRF", name, ctx.Transferpfad));
    ctx.Befehlsliste.Append("250DOWNLOADPRF END ");
    note(ExchangeCommands(ctx, typ == 2 ? 0 : 1));
  }

  ctx.Log("   Laden der Zeitsteuerung");
  ctx.Befehlsliste.Append("200");
  ctx.Befehlsliste.Append(TimeControlEntry(ctx.Befehlstext));
  int result = ExchangeCommands(ctx, 1);

  if (typ == 2 || (typ >= 5 && typ <= 7)) RemoveFile(ctx.Transferpfad);
  ctx.Log("------------------------- \n");
  return result != 0 ? result : first_failure;
}

}  // namespace kelvara
