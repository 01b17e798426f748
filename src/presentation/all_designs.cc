#include "presentation/all_designs.h"

#include "db/queries.h"
#include "presentation/profile_download.h"
#include "base/console.h"
#include "run/run_sequence.h"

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

int DownloadAllDesigns(RunContext& ctx) {
  ctx.Log("--> Start Download alle Kundendesign");
  int rc = SQL_Open_Dnllst(ctx.Db, ctx.TrmLiz, ctx.TrmMnd, ctx.Terminalname);
  if (rc != 0) {
    ctx.Log(StrFormat("Fehler beim SQL_Open_Dnllst : %d, RC", rc));
  } else {
    int16_t typ = 0;
    std::string name, file;
    while (SQL_Fetch_Dnllst(ctx.Db, typ, name, file) == 0) {
      ctx.Typ = typ;
      ctx.Profil = name;
      ctx.QuellName = file;
      ctx.QuellBasis = ctx.QuellName;
      ctx.TypText = std::to_string(ctx.Typ);

      bool channel_failed = false;
      if (!ctx.Kanal) {
        int error = OpenChannel(ctx);
        if (error != 0) {
          SocketErrorPath(ctx, error);
          channel_failed = true;
        }
      }

      if (ctx.Typ >= 2 && ctx.Typ <= 7) {
        const DesignSource& source = kDesignverzeichnis[ctx.Typ - 2];
        ctx.QuellName += source.extension;
        ctx.QuellVerzeichnis = std::string(source.directory) + "\\";
        ctx.QuellDatei = ctx.QuellVerzeichnis + ctx.QuellName;
      } else {
        ConsoleWrite("\nunbekannter Download Typ !!!\n");
      }
      ctx.Log("-- Download Kundendesign: " + ctx.QuellName + " in " + ctx.Terminalname + " ");

      DownloadProfile(ctx);
      if (ctx.Abbruch) return ctx.Ergebnis;

      if (ctx.Kanal) {
        ctx.Kanal->Close();
        ctx.Kanal.reset();
      }
      if (channel_failed) break;
    }
  }
  rc = SQL_Close_Dnllst(ctx.Db);
  ctx.Log("--> Ende Download alle Kundendesign");
  return rc;
}

}  // namespace kelvara
