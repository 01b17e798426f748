#include "presentation/packages.h"

#include "db/queries.h"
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

void LogCannotOpen(Output& out, const std::string& path) {
  out.Log(StrFormat("\nDatei %s konnte nicht geoeffnet werden", path.c_str()));
}

std::string ArchiveStart(const JobArguments& args) {
  return std::string(kArchiver) + " -j \"" + args.QuellVerzeichnis + args.Profil + ".prf\" ";
}

// The archiver adds to an existing archive: a package left behind by an
// earlier run that ended before deleting it must not lend its old entries to
// the new one.
void RemoveOldPackage(Env& env, const JobArguments& args) {
  // Usually there is none to remove.
  (void)env.RemoveFile(args.QuellVerzeichnis + args.Profil + ".prf");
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
int RunProgram(Env& env, const std::string& command_line, int timeout_ms) {
  ChildStatus st = env.RunChild(command_line, timeout_ms);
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

int BuildLogoPackage(Env& env, const JobArguments& args) {
  std::string command = ArchiveStart(args) + args.QuellDatei;
  RemoveOldPackage(env, args);
  return RunProgram(env, command);
}

int BuildTextPackage(Env& env, Output& out, DbContext& db, const Tenant& tenant,
                     const JobArguments& args) {
  const int typ = args.Typ;
  std::string paket;

  // A cursor that failed to open delivers no rows; the package is still built.
  (void)SQL_Open_Txtlst(db, tenant.TrmLiz, tenant.TrmMnd, args.Profil, args.Typ);
  std::string lfd, txt, aus;
  while (SQL_Fetch_Txtlst(db, lfd, txt, aus) == 0) {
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
  (void)SQL_Close_Txtlst(db);

  std::string command = ArchiveStart(args);
  if (typ == kTypTicker) {
    std::string tim = args.QuellVerzeichnis + args.QuellBasis + ".Tim";
    SettingsStore store(env);
    (void)store.SettingsLoad(tim);  // always 1
    (void)store.SettingsSetValue("Settings", "TickerText", paket);  // loaded: always 1
    if (store.SettingsSave(tim) == 0) LogCannotOpen(out, tim);
    command += args.QuellVerzeichnis + args.QuellBasis + ".tim";
  } else {
    std::string txt_path = args.QuellVerzeichnis + args.QuellBasis + ".txt";
    if (!env.WriteFileAtomically(txt_path, paket)) LogCannotOpen(out, txt_path);
    std::string tim_path = args.QuellVerzeichnis + "ExtPres.Tim";
    std::string tim = StrFormat("[ExtPres]\nPrgName=%s.exe\nTimeOut=3\n", args.QuellBasis.c_str());
    if (!env.WriteFileAtomically(tim_path, tim)) LogCannotOpen(out, tim_path);
    command += args.QuellVerzeichnis + args.QuellBasis + ".txt " + args.QuellVerzeichnis +
               "ExtPres.tim";
  }
  RemoveOldPackage(env, args);
  return RunProgram(env, command);
}

}  // namespace kelvara
