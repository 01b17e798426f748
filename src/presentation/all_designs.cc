#include "presentation/all_designs.h"

#include <string>
#include <vector>

#include "db/queries.h"
#include "presentation/profile_download.h"
#include "base/console.h"

namespace kelvara {

namespace {

struct DesignSource {
  const char* directory;
  const char* extension;
};

// Source directory and file extension per design type 2..7.
constexpr DesignSource kDesignverzeichnis[] = {
    {"..\\..\\zusatzmodule\\kundendesign", ".bmp"},
    {"..\\..\\zusatzmodule\\internepraesentationen", ".exc"},
    {"..\\..\\zusatzmodule\\externepraesentationen", ".exc"},
    {"..\\..\\zusatzmodule\\welcomeboard", ".exc"},
    {"..\\..\\zusatzmodule\\newsboard", ".exc"},
    {"..\\..\\zusatzmodule\\ticker", ".exc"},
};

}  // namespace

JobOutcome DownloadAllDesigns(const JobArguments& args, const Tenant& tenant, DbContext& db,
                              Session& s) {
  s.out.Log("--> Start Download alle Kundendesign");
  // The first failure: a design list that cannot be read, a design skipped
  // for its names (1), or a design's download.
  int first_failure = 0;
  // The list is read whole and its cursor closed before the first design
  // runs (D19): no lock on it during the downloads, and never two result
  // sets open on the connection.
  struct Design {
    int16_t typ = 0;
    std::string name, file;
  };
  std::vector<Design> designs;
  int rc = SQL_Open_Dnllst(db, tenant.TrmLiz, tenant.TrmMnd, args.Terminalname);
  if (rc != 0) {
    s.out.Log(StrFormat("Fehler beim SQL_Open_Dnllst : %d, RC", rc));
    first_failure = rc;
  } else {
    Design d;
    int fetched;
    while ((fetched = SQL_Fetch_Dnllst(db, d.typ, d.name, d.file)) == 0) designs.push_back(d);
    // A list that breaks off is not a complete batch.
    if (fetched != SQL_NO_DATA) first_failure = fetched;
  }
  const int close_rc = SQL_Close_Dnllst(db);
  for (const Design& d : designs) {
    const int16_t typ = d.typ;
    const std::string& name = d.name;
    const std::string& file = d.file;
    // The design's name and its module's name become file names: a design
    // whose names are not plain file names is skipped before anything is
    // done for it, and the batch fails.
    if (!IsPlainFileName(name) || !IsPlainFileName(file)) {
      s.out.Log("-- Kundendesign uebersprungen, kein gueltiger Dateiname: " + PrintableText(name) +
                " / " + PrintableText(file));
      if (first_failure == 0) first_failure = 1;
      continue;
    }
    JobArguments design = args;
    design.Typ = typ;
    design.Profil = name;
    design.QuellName = file;
    design.QuellBasis = file;
    design.TypText = std::to_string(typ);

    bool channel_failed = false;
    if (!s.talk.Kanal) {
      int error = OpenChannel(s, args.Terminalname);
      if (error != 0) {
        SocketErrorPath(s, error);
        channel_failed = true;
      }
    }

    if (typ >= 2 && typ <= 7) {
      const DesignSource& source = kDesignverzeichnis[typ - 2];
      design.QuellName += source.extension;
      design.QuellVerzeichnis = std::string(source.directory) + "\\";
      design.QuellDatei = design.QuellVerzeichnis + design.QuellName;
    } else {
      ConsoleWrite("\nunbekannter Download Typ !!!\n");
    }
    s.out.Log("-- Download Kundendesign: " + design.QuellName + " in " + args.Terminalname + " ");

    // A design whose channel could not be opened sends nothing; its
    // result is the socket error.
    JobOutcome outcome = DownloadProfile(design, tenant, db, s);
    if (outcome.ends_run) return outcome;
    if (first_failure == 0) first_failure = outcome.result;

    CloseChannel(s);
    if (channel_failed) break;
  }
  rc = close_rc;
  // A failure is not reported as success: without a failure to close the
  // cursor the batch's result is the first failure, and the row shows it (a
  // later design may have written its own progress over it).
  if (rc == 0 && first_failure != 0) {
    rc = first_failure;
    if (!s.row.Ended()) s.row.Report(rc, s.upload.Fortschritt);
  }
  s.out.Log("--> Ende Download alle Kundendesign");
  return {rc};
}

}  // namespace kelvara
