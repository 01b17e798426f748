#include "presentation/packages.h"

#include "db/queries.h"
#include "platform/path.h"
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

// The last component of the path as the file system names it: a file written
// over an older one of the same name in another letter case keeps the older
// spelling, and that spelling is the archive entry's name.
std::string NameOnDisk(Env& env, const std::string& path) {
  std::string resolved = env.ResolvePath(path);
  size_t slash = resolved.find_last_of("/\\");
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

// Writes one file of a text package: into the module directory (a failure
// there is only logged), then under the same name into the staging
// directory, where the archive is made from.  The staged path, or the empty
// text when it cannot be written (logged).
std::string WritePackageFile(Env& env, Output& out, const JobArguments& args,
                             const std::string& staging, const std::string& name,
                             std::string_view data) {
  const std::string module_path = args.QuellVerzeichnis + name;
  if (!env.WriteFileAtomically(module_path, data)) LogCannotOpen(out, module_path);
  const std::string staged = staging + NameOnDisk(env, module_path);
  if (!env.WriteFileAtomically(staged, data)) {
    LogCannotOpen(out, staged);
    return std::string();
  }
  return staged;
}

// The ticker's ".Tim": the module's settings with the ticker text, saved to
// `target`.  True when saved.
bool SaveTickerSettings(Env& env, const std::string& module_tim, const std::string& ticker,
                        const std::string& target) {
  SettingsStore store(env);
  (void)store.SettingsLoad(module_tim);  // always 1
  (void)store.SettingsSetValue("Settings", "TickerText", ticker);  // loaded: always 1
  return store.SettingsSave(target) != 0;
}

}  // namespace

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

PackageStaging::PackageStaging(Env& env, std::string_view module_directory) : env_(env) {
  (void)env_.RemoveStaleStagingDirectories(module_directory);  // usually none
  dir_ = env_.CreateStagingDirectory(module_directory);
}

PackageStaging::~PackageStaging() {
  // What cannot be removed now is removed as stale by a later run.
  if (ok()) (void)env_.RemoveTree(dir_);
}

int BuildLogoPackage(Env& env, const JobArguments& args, const std::string& staging) {
  return RunProgram(env, ArchiveCommand(env, staging + args.Profil + ".prf", {args.QuellDatei}));
}

int BuildTextPackage(Env& env, Output& out, DbContext& db, const Tenant& tenant,
                     const JobArguments& args, const std::string& staging) {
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

  std::vector<std::string> files;
  if (typ == kTypTicker) {
    const std::string module_tim = args.QuellVerzeichnis + args.QuellBasis + ".Tim";
    if (!SaveTickerSettings(env, module_tim, paket, module_tim)) LogCannotOpen(out, module_tim);
    const std::string staged = staging + NameOnDisk(env, module_tim);
    if (!SaveTickerSettings(env, module_tim, paket, staged)) {
      LogCannotOpen(out, staged);
      return -1;
    }
    files.push_back(staged);
  } else {
    const std::string txt =
        WritePackageFile(env, out, args, staging, args.QuellBasis + ".txt", paket);
    const std::string tim = WritePackageFile(
        env, out, args, staging, "ExtPres.Tim",
        StrFormat("[ExtPres]\nPrgName=%s.exe\nTimeOut=3\n", args.QuellBasis.c_str()));
    if (txt.empty() || tim.empty()) return -1;
    files = {txt, tim};
  }
  return RunProgram(env, ArchiveCommand(env, staging + args.Profil + ".prf", files));
}

}  // namespace kelvara
