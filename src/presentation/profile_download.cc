#include "presentation/profile_download.h"

#include <optional>

#include "base/console.h"
#include "presentation/packages.h"
#include "presentation/time_control.h"
#include "terminal/exchange.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

// "200DOWNLOADxxx BEGIN TYP=t \"name\" size /C:checksum" for Transferpfad,
// which stays open for its transfer.
std::string BeginCommand(Session& s, const JobArguments& args, const char* kind,
                         const std::string& name, const std::string& checksum_path) {
  Announcement file = AnnounceTransfer(s, checksum_path);
  return std::string("200DOWNLOAD") + kind + " BEGIN TYP=" + args.TypText + " \"" + name +
         "\" " + file.size + " /C:" + file.checksum;
}

}  // namespace

JobOutcome DownloadProfile(const JobArguments& args, const Tenant& tenant, DbContext& db,
                           Session& s) {
  const int typ = args.Typ;
  Output& out = s.out;
  s.Befehlsliste.Destroy();
  s.Befehlsindex = 0;

  out.Log(StrFormat("-->Download Kundendesign Typ %d", typ));
  out.Log("            Profile : " + args.Profil);
  out.Log("----------- SFile : " + args.QuellDatei);
  out.Log("            SFilePatch : " + args.QuellVerzeichnis);
  out.Log("            SFileName : " + args.QuellName);
  out.Log("----------- ExcName : " + args.QuellBasis);

  Gueltigkeit g;
  int wochentag = 1;
  int rc = ReadGueltigkeit(db, tenant, args, g, wochentag);
  if (rc != 0) {
    if (rc == 100)
      ConsoleWrite("Profil in Datenbank nicht gefunden \n");
    else
      ConsolePrintf("Fehler beim Lesen der Profildaten : %d\n", rc);
    out.Log("Profil in Datenbank nicht gefunden --> Abbruch");
    return {rc, true};
  }

  // The package is built and sent from a staging directory of the run's own,
  // removed with the package when the job ends.
  std::optional<PackageStaging> staging;
  if (typ == 2 || (typ >= 5 && typ <= 7)) {
    staging.emplace(s.env, args.QuellVerzeichnis);
    if (!staging->ok())
      out.Log("Paketverzeichnis konnte nicht angelegt werden in " + args.QuellVerzeichnis);
  }

  // The logo's time control names no module.
  std::string quell_basis = typ == 2 ? "*none" : args.QuellBasis;
  if (typ == 2) {
    rc = staging->ok() ? BuildLogoPackage(s.env, args, staging->dir()) : -1;
    if (rc != 0) {
      out.Log(StrFormat("Logo-Prf konnte nicht erzeugt werden: %d", rc));
      return {rc, true};
    }
  }
  if (typ == 3 || typ == 4) s.Transferpfad = args.QuellVerzeichnis + args.QuellName;
  if (typ >= 5 && typ <= 7) {
    rc = staging->ok() ? BuildTextPackage(s.env, out, db, tenant, args, staging->dir()) : -1;
    if (rc != 0) {
      out.Log(StrFormat("Profile konnte nicht erzeugt werden: %d", rc));
      return {rc, true};
    }
  }

  std::string time_control =
      BuildTimeControl(out, args.TypText, quell_basis, args.Profil, g, wochentag);
  if (out.debug()) ConsoleWrite("Befehlsfolge festlegen.\n");
  AppendLogin(s);

  // The first failure of the module query (a missing module is the normal
  // course), the module download or the profile download.
  int first_failure = 0;
  auto note = [&first_failure](int result) {
    if (first_failure == 0) first_failure = result;
  };

  if (typ >= 3 && typ <= 7) {
    s.Befehlsliste.Append("200QRYEXC TYP=" + args.TypText + " " + args.QuellName);
    rc = ExchangeCommands(s, 0);
    if (rc == 0) {
      s.Fortschritt = 100;
      (void)s.row.Status(0, 100);  // progress only; the run goes on either way
      out.Log("   Modul im Terminal bereits vorhanden!");
      if (out.debug()) ConsoleWrite("Modul im Terminal bereits vorhanden! \n");
    } else if (rc == 551) {
      s.Transferpfad = args.QuellVerzeichnis + args.QuellName;
      s.Befehlsliste.Append("200");
      s.Befehlsliste.Append(BeginCommand(s, args, "EXC", args.QuellName, args.QuellDatei));
      s.Befehlsliste.Append("250DOWNLOADEXC END ");
      note(ExchangeCommands(s, 1));
    } else {
      note(rc);
    }
  }

  // Out of step (a refusal with commands behind it, a socket error, a failed
  // transfer): nothing more is sent, and that failure is the job's result.
  const bool has_package = typ == 2 || (typ >= 5 && typ <= 7);
  const std::string package_name = args.Profil + ".prf";
  if (s.InStep() && has_package) {
    s.Transferpfad = staging->PackagePath(args);
    if (typ != 2) s.Befehlsliste.Append("200");
    s.Befehlsliste.Append(BeginCommand(s, args, "PRF", package_name, s.Transferpfad));
    s.Befehlsliste.Append("250DOWNLOADPRF END ");
    note(ExchangeCommands(s, typ == 2 ? 0 : 1));
  }

  int result = s.stopped;
  if (s.InStep()) {
    out.Log("   Laden der Zeitsteuerung");
    s.Befehlsliste.Append("200");
    s.Befehlsliste.Append(TimeControlEntry(time_control));
    result = ExchangeCommands(s, 1);
    if (result == 0 && first_failure != 0) {
      result = first_failure;
      // Later transfers wrote their progress with code 0 over the failure.
      s.row.Report(result, s.Fortschritt);
    }
  }

  out.Log("------------------------- \n");
  return {result};
}

}  // namespace kelvara
