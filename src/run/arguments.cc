#include "run/arguments.h"

#include <string>

#include "base/console.h"
#include "base/text.h"

namespace kelvara {

namespace {

constexpr size_t kMaxUser = 50;
constexpr size_t kMaxTerminalname = 255;
constexpr size_t kMaxProfil = 249;
constexpr size_t kMaxQuellDatei = 255;
constexpr size_t kMaxSchema = 40;
constexpr size_t kMaxQuellName = 99;
constexpr size_t kMaxQuellVerzeichnis = 199;

void Usage() {
  ConsoleWrite("Aufrufsyntax :\n");
  ConsoleWrite("Kelvara.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n");
  ConsoleWrite("\n");
}

// Console text, optional usage text, log line: the order of every failed
// check.  Returns the exit result 1.
int Reject(RunContext& ctx, std::string_view console, bool usage, std::string_view log_line) {
  ConsoleWrite(console);
  if (usage) Usage();
  ctx.Log(log_line);
  return 1;
}

// Splits QuellDatei behind its last "\" or "/" into directory and file name,
// and the file name before its last "." into the base name.  A path without
// any separator is a file name in the working directory.
void SplitSourcePath(RunContext& ctx) {
  const std::string& path = ctx.QuellDatei;
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) {
    ctx.QuellVerzeichnis.clear();
    ctx.QuellName = path;
  } else {
    ctx.QuellVerzeichnis = path.substr(0, sep + 1);
    ctx.QuellName = path.substr(sep + 1);
  }
  size_t dot = ctx.QuellName.rfind('.');
  ctx.QuellBasis = dot == std::string::npos ? ctx.QuellName : ctx.QuellName.substr(0, dot);
}

}  // namespace

std::optional<int> PrepareArguments(RunContext& ctx, int argc, char** argv) {
  ctx.LogPath = kCommLogPath;
  ctx.LogBackupPath = kCommLogBackupPath;
  ctx.Log(StrFormat("\n\n****** Start Kelvara.exe: %s ******",
                    ctx.TimeStamp("ddmmyyyyhhminss", -1).c_str()));

  if (argc < 7)
    return Reject(ctx, "fehlender Parameter\n", true, "falsche Parameteranzahl --> Abbruch");

  std::string user = argv[1];
  if (user.size() > kMaxUser)
    return Reject(ctx, "Benutzername zu lang !!!\n", true, "Benutzername zu lang --> Abbruch");
  ctx.User = user;

  ctx.Log(std::string("Terminal: ") + argv[2]);
  std::string terminal = argv[2];
  if (terminal.size() > kMaxTerminalname)
    return Reject(ctx, "Terminalname zu lang !!!\n", true, "Terminalname zu lang --> Abbruch");
  ctx.Terminalname = terminal;

  ctx.TypText = argv[3];
  ctx.Typ = static_cast<int16_t>(Atoi(ctx.TypText));

  std::string profil = argv[4];
  if (profil.size() > kMaxProfil)
    return Reject(ctx, "Parameter Profil zu lang !!!\n", true,
                  "Parameter Profil zu lang --> Abbruch");
  ctx.Profil = profil;

  std::string quelle = argv[5];
  if (quelle.size() > kMaxQuellDatei)
    return Reject(ctx, "Dateiname zu lang !!!\n", true, "Dateiname zu lang --> Abbruch");
  ctx.QuellDatei = quelle;

  if (ctx.Typ >= 1 && ctx.Typ <= 7) {
    ctx.QuellGroesse = FileSize(ctx.QuellDatei);
    if (ctx.QuellGroesse == -1)
      return Reject(ctx, StrFormat("Quelldatei %s nicht gefunden!!", ctx.QuellDatei.c_str()),
                    false, "Quelldatei nicht gefunden!! --> Abbruch");
    SplitSourcePath(ctx);
    if (ctx.QuellName.size() > kMaxQuellName)
      return Reject(ctx, "Name der Quelldatei zu lang !!!\n", false,
                    "Name der Quelldatei zu lang --> Abbruch");
    if (ctx.QuellVerzeichnis.size() > kMaxQuellVerzeichnis)
      return Reject(ctx, "Verzeichnis der Quelldatei zu lang !!!\n", false,
                    "Verzeichnis der Quelldatei zu lang --> Abbruch");
  }

  if (ctx.Typ == 20) {
    UpperCase(ctx.Profil);
    if (ctx.Profil != "*NOW") {
      if (ctx.Profil.size() >= 15)
        return Reject(ctx, "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch");
      if (ctx.Profil.size() < 14) ctx.Profil.append(14 - ctx.Profil.size(), '0');
    }
  }
  if (ctx.Typ == 22) {
    if (Atoi(ctx.Profil) == 0) ctx.Profil = kDefaultMaxTimeDifference;
  }
  if (ctx.Typ == 40) {
    ctx.Arbeitspuffer = Upper(ctx.Profil.substr(0, 11));
    size_t keyword = 0;
    if (ctx.Arbeitspuffer.starts_with("DATA:STRING"))
      keyword = 6;
    else if (ctx.Arbeitspuffer.starts_with("DATA:INT"))
      keyword = 3;
    else
      return Reject(ctx, "Registry-Daten: falsches Datenformat", false,
                    "Registry-Daten: falsches Datenformat --> Abbruch");
    for (size_t i = 5; i < 5 + keyword; ++i)
      if (ctx.Profil[i] >= 'a' && ctx.Profil[i] <= 'z') ctx.Profil[i] = static_cast<char>(ctx.Profil[i] - 'a' + 'A');
  }
  if (ctx.Typ >= 902 && ctx.Typ <= 907) {
    ctx.SubTyp = std::to_string(ctx.Typ - 900);
    ctx.Typ = 90;
  }

  std::string schema = argv[6];
  if (schema.size() > kMaxSchema)
    return Reject(ctx, "Schema-Name zu lang !!!\n", true, "Schema-Name zu lang!! --> Abbruch");
  ctx.Schema = Upper(schema);
  if (ctx.Schema == "*NONE") ctx.Schema = kDefaultSchema;

  if (argc > 7 && Upper(argv[7]) == "/D") ctx.DebugFlag = 1;
  return std::nullopt;
}

}  // namespace kelvara
