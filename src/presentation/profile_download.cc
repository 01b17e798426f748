#include "presentation/profile_download.h"

#include <optional>

#include "base/console.h"
#include "platform/path.h"
#include "presentation/archiver.h"
#include "presentation/packages.h"
#include "presentation/time_control.h"
#include "terminal/exchange.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

// A download of Transferpfad, which stays open for its transfer: the start
// "DOWNLOADxxx BEGIN TYP=t \"name\" size /C:checksum", the file's bytes, and
// the end, which the transfer completes with the CRC.
void AddDownload(Session& s, const JobArguments& args, const char* kind, const std::string& name,
                 const std::string& checksum_path) {
  Announcement file = AnnounceTransfer(s.upload, s.env, checksum_path);
  s.talk.AddDownloadStart(std::string("DOWNLOAD") + kind + " BEGIN TYP=" + args.TypText + " \"" +
                          name + "\" " + file.size + " /C:" + file.checksum);
  s.talk.Add(kCodeTransferOk, std::string("DOWNLOAD") + kind + " END ", FollowUp::kDownloadEnd);
}

// Why the package could not be built, for the failure line: the
// archiver's result (RunProgram), or -1 before it ran.
void FailPackage(Output& out, const std::string& package, int rc) {
  std::string why;
  if (rc == -99)
    why = "the archiver did not finish in time";
  else if (rc == -1)
    why = "its files could not be staged, or the archiver " + AbsolutePath(kArchiver) +
          " could not be run or was ended by a signal";
  else
    why = StrFormat("the archiver ended with exit status %d", rc);
  out.Fail("archiver", "cannot build the package " + package + ": " + why);
}

}  // namespace

JobOutcome DownloadProfile(const JobArguments& args, const Tenant& tenant, DbContext& db,
                           Session& s) {
  const int typ = args.Typ;
  Output& out = s.out;
  s.talk.Restart();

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
    if (rc == 100) {
      ConsoleWrite("Profil in Datenbank nicht gefunden \n");
      out.Fail("database", StrFormat("the profile \"%s\" of type %d is not in the download list "
                                     "VEDIDIVI.G2006DatDnlLst of the terminal's tenant",
                                     args.Profil.c_str(), typ));
    } else {
      ConsolePrintf("Fehler beim Lesen der Profildaten : %d\n", rc);
      out.Fail("database", StrFormat("cannot read the profile \"%s\" from the download list",
                                     args.Profil.c_str()));
    }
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
      FailPackage(out, args.Profil + ".prf", rc);
      return {rc, true};
    }
  }
  if (typ == 3 || typ == 4) s.upload.Transferpfad = args.QuellVerzeichnis + args.QuellName;
  if (typ >= 5 && typ <= 7) {
    rc = staging->ok() ? BuildTextPackage(s.env, out, db, tenant, args, staging->dir()) : -1;
    if (rc != 0) {
      out.Log(StrFormat("Profile konnte nicht erzeugt werden: %d", rc));
      FailPackage(out, args.Profil + ".prf", rc);
      return {rc, true};
    }
  }

  std::string time_control =
      BuildTimeControl(out, args.TypText, quell_basis, args.Profil, g, wochentag);
  if (out.debug()) ConsoleWrite("Befehlsfolge festlegen.\n");
  AppendLogin(s.talk);

  // The first failure of the module query (a missing module is the normal
  // course), the module download or the profile download.
  int first_failure = 0;
  auto note = [&first_failure](int result) {
    if (first_failure == 0) first_failure = result;
  };

  if (typ >= 3 && typ <= 7) {
    s.talk.Add(kCodeOk, "QRYEXC TYP=" + args.TypText + " " + args.QuellName);
    rc = ExchangeCommands(s);
    if (rc == 0) {
      s.upload.Fortschritt = 100;
      (void)s.row.Status(0, 100);  // progress only; the run goes on either way
      out.Log("   Modul im Terminal bereits vorhanden!");
      if (out.debug()) ConsoleWrite("Modul im Terminal bereits vorhanden! \n");
    } else if (rc == kCodeModuleMissing) {
      // The terminal lacks the module: the refusal is the normal course.
      out.ClearFailure();
      s.upload.Transferpfad = args.QuellVerzeichnis + args.QuellName;
      AddDownload(s, args, "EXC", args.QuellName, args.QuellDatei);
      note(ContinueAfterJudgedAnswer(s));
    } else {
      note(rc);
    }
  }

  // Out of step (a refusal with commands behind it, a socket error, a failed
  // transfer): nothing more is sent, and that failure is the job's result.
  const bool has_package = typ == 2 || (typ >= 5 && typ <= 7);
  const std::string package_name = args.Profil + ".prf";
  if (s.talk.InStep() && has_package) {
    s.upload.Transferpfad = staging->PackagePath(args);
    AddDownload(s, args, "PRF", package_name, s.upload.Transferpfad);
    // The logo's download follows the login at once; the others follow the
    // module's query or download.
    note(typ == 2 ? ExchangeCommands(s) : ContinueAfterJudgedAnswer(s));
  }

  int result = s.talk.stopped;
  if (s.talk.InStep()) {
    out.Log("   Laden der Zeitsteuerung");
    s.talk.Befehlsliste.push_back(TimeControlEntry(time_control));
    result = ContinueAfterJudgedAnswer(s);
    if (result == 0 && first_failure != 0) {
      result = first_failure;
      // Later transfers wrote their progress with code 0 over the failure.
      s.row.Report(result, s.upload.Fortschritt);
    }
  }

  out.Log("------------------------- \n");
  return {result};
}

}  // namespace kelvara
