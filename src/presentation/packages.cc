#include "presentation/packages.h"

#include "db/queries.h"
#include "platform/path.h"
#include "platform/process.h"
#include "base/console.h"
#include "base/settings_store.h"
#include "base/text.h"

namespace kelvara {

namespace {

constexpr int kTypWelcomeBoard = 5;
constexpr int kTypNewsBoard = 6;
constexpr int kTypTicker = 7;

constexpr const char* kFontWelcomeBoard = "<FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>";
constexpr const char* kFontNewsBoard = "<FONT COLOR='#000099' SIZE='46' FACE='ARIAL'>";

void LogCannotOpen(RunContext& ctx, const std::string& path) {
  ctx.Log(StrFormat("\nDatei %s konnte nicht geoeffnet werden", path.c_str()));
}

std::string ArchiveStart(const RunContext& ctx) {
  return std::string(kArchiver) + " -j \"" + ctx.QuellVerzeichnis + ctx.Profil + ".prf\" ";
}

// The archiver adds to an existing archive: a package left behind by an
// earlier run that ended before deleting it must not lend its old entries to
// the new one.
void RemoveOldPackage(const RunContext& ctx) {
  RemoveFile(ctx.QuellVerzeichnis + ctx.Profil + ".prf");
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size() + 10 * replacement.size() + 1);
  size_t from = 0;
  for (;;) {
    size_t at = text.find(pattern, from);
    if (at == std::string_view::npos) break;
    result.append(text.substr(from, at - from));
    result.append(replacement);
    from = at + pattern.size();
  }
  result.append(text.substr(from));
  return result;
}

std::string ConvertPackageText(std::string_view text, int typ) {
  const bool board = typ == kTypWelcomeBoard || typ == kTypNewsBoard;
  std::string s(text);
  // The order matters: the "&" step also encodes the "&" of "&lt" and "&gt",
  // and the "<" step leaves no "<<" for the quote step on a board.
  if (board) {
    s = ReplaceAll(s, "%", "%25");
    s = ReplaceAll(s, "<", "&lt");
    s = ReplaceAll(s, ">", "&gt");
    s = ReplaceAll(s, "&", "%26");
    s = ReplaceAll(s, "+", "%2B");
  }
  s = ReplaceAll(s, "\xB7", " ");
  s = ReplaceAll(s, "\xA6", ",");
  s = ReplaceAll(s, "<<", "\"");
  s = ReplaceAll(s, "\xB9", "'");
  if (typ == kTypTicker) s = ReplaceAll(s, "\r", "");
  return s;
}

// A child ended by a signal (it crashed or was killed from outside) gives -1,
// as a program that could not be run: the archive cannot be trusted.
int RunProgram(const std::string& command_line, int timeout_ms) {
  ChildStatus st = RunChild(command_line, timeout_ms);
  int result = -1;
  switch (st.outcome) {
    case ChildStatus::Outcome::kNotStarted:
      ConsoleWrite("Programm konnte nicht ausgefuehrt werden \n");
      result = -1;
      break;
    case ChildStatus::Outcome::kTimedOut:
      ConsoleWrite("Timeout : Programm abgebrochen \n");
      result = -99;
      break;
    case ChildStatus::Outcome::kExited:
      result = st.exit_code;
      break;
    case ChildStatus::Outcome::kSignaled:
    case ChildStatus::Outcome::kWaitFailed:
      result = -1;
      break;
  }
  ConsoleWrite("Programm beendet \n");
  return result;
}

int BuildLogoPackage(RunContext& ctx) {
  std::string command = ArchiveStart(ctx) + ctx.QuellDatei;
  RemoveOldPackage(ctx);
  ctx.Ergebnis = RunProgram(command);
  return ctx.Ergebnis;
}

int BuildTextPackage(RunContext& ctx) {
  const int typ = ctx.Typ;
  std::string paket;

  // A cursor that failed to open delivers no rows; the package is still built.
  SQL_Open_Txtlst(ctx.Db, ctx.TrmLiz, ctx.TrmMnd, ctx.Profil, ctx.Typ);
  std::string lfd, txt, aus;
  while (SQL_Fetch_Txtlst(ctx.Db, lfd, txt, aus) == 0) {
    std::string converted = ConvertPackageText(txt, typ);
    if (typ == kTypTicker) {
      paket += '"';
      paket += converted;
      paket += '"';
    } else {
      paket += "&Text0";
      paket += lfd;
      paket += "=<p align='";
      paket += aus;
      paket += "'>";
      paket += typ == kTypWelcomeBoard ? kFontWelcomeBoard : kFontNewsBoard;
      paket += converted;
      paket += "</FONT></p>";
    }
  }
  SQL_Close_Txtlst(ctx.Db);

  std::string command = ArchiveStart(ctx);
  if (typ == kTypTicker) {
    std::string tim = ctx.QuellVerzeichnis + ctx.QuellBasis + ".Tim";
    SettingsStore store;
    store.SettingsLoad(tim);
    store.SettingsSetValue("Settings", "TickerText", paket);
    if (store.SettingsSave(tim) == 0) LogCannotOpen(ctx, tim);
    command += ctx.QuellVerzeichnis + ctx.QuellBasis + ".tim";
  } else {
    std::string txt_path = ctx.QuellVerzeichnis + ctx.QuellBasis + ".txt";
    if (!WriteFileAtomically(txt_path, paket)) LogCannotOpen(ctx, txt_path);
    std::string tim_path = ctx.QuellVerzeichnis + "ExtPres.Tim";
    std::string tim = StrFormat("[ExtPres]\nPrgName=%s.exe\nTimeOut=3\n", ctx.QuellBasis.c_str());
    if (!WriteFileAtomically(tim_path, tim)) LogCannotOpen(ctx, tim_path);
    command += ctx.QuellVerzeichnis + ctx.QuellBasis + ".txt " + ctx.QuellVerzeichnis +
               "ExtPres.tim";
  }
  RemoveOldPackage(ctx);
  ctx.Ergebnis = RunProgram(command);
  return ctx.Ergebnis;
}

}  // namespace kelvara
