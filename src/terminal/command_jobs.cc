#include "terminal/command_jobs.h"

#include "terminal/checksum.h"
#include "base/console.h"
#include "terminal/crc16.h"
#include "terminal/exchange.h"
#include "terminal/time_zone.h"

namespace kelvara {

namespace {

void AnnounceList(RunContext& ctx) {
  if (ctx.DebugFlag) ConsoleWrite("Befehlsfolge festlegen.\n");
}

int Run(RunContext& ctx) {
  ctx.Befehlsindex = 0;
  return ExchangeCommands(ctx, 0);
}

}  // namespace

int DownloadApplication(RunContext& ctx) {
  ctx.Log("-->Download Applikation");
  AnnounceList(ctx);
  AppendLogin(ctx);
  ctx.Transferpfad = ctx.QuellDatei;
  std::string size = std::to_string(FileSize(ctx.Transferpfad));
  std::string checksum = FileChecksum(ctx.Transferpfad);
  ctx.Befehlsliste.Append("200DOWNLOADPGM BEGIN \"" + ctx.QuellName + "\" " + size + " /C:" +
                          checksum);
  ctx.Befehlsliste.Append("250DOWNLOADPGM END ");
  return Run(ctx);
}

int DeletePresentation(RunContext& ctx) {
  ctx.Log("-->Pr\xE4sentation l\xF6schen, Typ " + ctx.SubTyp);
  ctx.Log("                         Profile : " + ctx.Profil);
  ctx.Befehlstext = "Type=" + ctx.SubTyp + " \"" + ctx.Profil + ".PRF\"";
  AnnounceList(ctx);
  AppendLogin(ctx);
  ctx.Befehlsliste.Append(InlineDataCommand("200DELETEPRF", ctx.Befehlstext));
  return Run(ctx);
}

int SetTerminalTime(RunContext& ctx) {
  if (ctx.Profil == "*NOW")
    ctx.Profil = ctx.TimeStamp("ddmmyyyyhhminss", LookupTimeZone(ctx.Terminalname));
  ctx.Log("-->Uhrzeit setzen : " + ctx.Profil);
  std::string data = "--" + ctx.Profil;
  AnnounceList(ctx);
  AppendLogin(ctx);
  // The length field is always "16", the length of "--" and 14 digits.
  ctx.Befehlsliste.Append("200SETTIME " + Crc16Hex(data) + " 16 " + data);
  return Run(ctx);
}

int QueryActive(RunContext& ctx) {
  ctx.Log("-->QryActive");
  AppendLogin(ctx);
  ctx.Befehlsliste.Append(ctx.Typ == 31 ? "120QRYACTIVE Typ=1" : "120QRYACTIVE");
  int rc = Run(ctx);
  if (rc != 0) return rc;
  ConsoleWrite(ctx.Aktivtext);
  ctx.Log("     " + ctx.Aktivtext);
  return 0;
}

int WriteRegistry(RunContext& ctx) {
  ctx.Log("-->Registry schreiben: " + ctx.Profil);
  AnnounceList(ctx);
  AppendLogin(ctx);
  std::string data = ctx.Profil.size() > 5 ? ctx.Profil.substr(5) : std::string();
  ctx.Befehlsliste.Append(InlineDataCommand("200UPDSYSDB", data));
  return Run(ctx);
}

}  // namespace kelvara
