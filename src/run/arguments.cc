#include "run/arguments.h"

#include <string>

#include "base/console.h"
#include "base/file_size.h"
#include "base/text.h"
#include "platform/path.h"
#include "run/job_table.h"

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

constexpr const char* kBadArgument = "bad argument";

// Console text, optional usage text, log line: the order of every failed
// check; `why` is the failure line's cause, at `step`.  Returns the exit
// result 1.
int Reject(Output& out, std::string_view console, bool usage, std::string_view log_line,
           std::string why, std::string step = kBadArgument) {
  ConsoleWrite(console);
  if (usage) Usage();
  out.Log(log_line);
  out.Fail(std::move(step), std::move(why));
  return 1;
}

// The failure line's cause for an argument over its length.
std::string TooLong(std::string_view what, size_t max) {
  return std::string(what) + " is longer than " + std::to_string(max) + " characters";
}

// An argument's text as the failure line quotes it.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An argument with a control character (bytes 0 to 31 and 127) is refused
// like one that is too long: such bytes would travel inside the terminal's
// command lines (a CR LF starts a command of the caller's choosing), the
// statements and the log.  `what` names the argument as its length check
// does.
std::optional<int> RejectControls(Output& out, std::string_view argument, std::string_view what,
                                  std::string_view english) {
  if (!HasControlCharacter(argument)) return std::nullopt;
  std::string text(what);
  return Reject(out, text + " enthaelt ein Steuerzeichen !!!\n", true,
                text + " enthaelt ein Steuerzeichen --> Abbruch",
                std::string(english) + " contains a control character");
}

// The type as given: decimal digits only, naming a row of the job table.
// Anything else ("8", "21x", " 21", "") names no job.
const JobType* TypeOfText(std::string_view text) {
  if (text.empty() || text.size() > 5) return nullptr;
  for (char c : text)
    if (c < '0' || c > '9') return nullptr;
  return FindJobType(Atoi(text));
}

// The 14 digits ddmmyyyyhhmiss of a real date and time of the Gregorian
// calendar (years 0001 to 9999): the day within its month (29.02. in leap
// years only), hours 00 to 23, minutes and seconds 00 to 59.
bool IsClockText(std::string_view t) {
  if (t.size() != 14) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  auto number = [&](size_t pos, size_t len) { return Atoi(t.substr(pos, len)); };
  const int day = number(0, 2), month = number(2, 2), year = number(4, 4);
  const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && hour <= 23 && minute <= 59 && second <= 59;
}

// Splits QuellDatei behind its last "\" or "/" into directory and file name,
// and the file name before its last "." into the base name.  A path without
// any separator is a file name in the working directory.
void SplitSourcePath(JobArguments& args) {
  const std::string& path = args.QuellDatei;
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) {
    args.QuellVerzeichnis.clear();
    args.QuellName = path;
  } else {
    args.QuellVerzeichnis = path.substr(0, sep + 1);
    args.QuellName = path.substr(sep + 1);
  }
  size_t dot = args.QuellName.rfind('.');
  args.QuellBasis = dot == std::string::npos ? args.QuellName : args.QuellName.substr(0, dot);
}

}  // namespace

std::optional<int> CheckSourceFile(JobArguments& args, Output& out) {
  args.QuellGroesse = FileSize(out.env(), args.QuellDatei);
  if (args.QuellGroesse == -1)
    return Reject(out, StrFormat("Quelldatei %s nicht gefunden!!", args.QuellDatei.c_str()), false,
                  "Quelldatei nicht gefunden!! --> Abbruch",
                  Quoted(args.QuellDatei) + " not found (" + AbsolutePath(args.QuellDatei) + ")",
                  "source file");
  SplitSourcePath(args);
  if (args.QuellName.size() > kMaxQuellName)
    return Reject(out, "Name der Quelldatei zu lang !!!\n", false,
                  "Name der Quelldatei zu lang --> Abbruch",
                  TooLong("the file name", kMaxQuellName),
                  "source file");
  if (args.QuellVerzeichnis.size() > kMaxQuellVerzeichnis)
    return Reject(out, "Verzeichnis der Quelldatei zu lang !!!\n", false,
                  "Verzeichnis der Quelldatei zu lang --> Abbruch",
                  TooLong("the directory", kMaxQuellVerzeichnis),
                  "source file");
  return std::nullopt;
}

std::optional<int> CheckDesignFiles(JobArguments& args, Output& out) {
  if (std::optional<int> r = CheckSourceFile(args, out)) return r;
  // The presentation downloads turn the profile and the source's name into
  // file names (the package, the board and ticker files, the terminal's
  // copy): both must be plain file names.
  if (!IsPlainFileName(args.Profil))
    return Reject(out, "Parameter Profil ist kein gueltiger Dateiname !!!\n", false,
                  "Parameter Profil ist kein gueltiger Dateiname --> Abbruch",
                  "the profile " + Quoted(args.Profil) + " is not a plain file name");
  if (!IsPlainFileName(args.QuellName))
    return Reject(out, "Name der Quelldatei ist kein gueltiger Dateiname !!!\n", false,
                  "Name der Quelldatei ist kein gueltiger Dateiname --> Abbruch",
                  "the source file's name " + Quoted(args.QuellName) + " is not a plain file name");
  return std::nullopt;
}

std::optional<int> CheckClockText(JobArguments& args, Output& out) {
  UpperCase(args.Profil);
  if (args.Profil == "*NOW") return std::nullopt;
  if (args.Profil.size() < 14) args.Profil.append(14 - args.Profil.size(), '0');
  if (!IsClockText(args.Profil))
    return Reject(out, "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch",
                  "the time " + Quoted(args.Profil) +
                      " is not *NOW or a real date and time ddmmyyyyhhmmss");
  return std::nullopt;
}

std::optional<int> DefaultTimeDifference(JobArguments& args, Output&) {
  if (Atoi(args.Profil) == 0) args.Profil = kDefaultMaxTimeDifference;
  return std::nullopt;
}

std::optional<int> CheckRegistryData(JobArguments& args, Output& out) {
  std::string head = Upper(args.Profil.substr(0, 11));
  size_t keyword = 0;
  if (head.starts_with("DATA:STRING"))
    keyword = 6;
  else if (head.starts_with("DATA:INT"))
    keyword = 3;
  else
    return Reject(out, "Registry-Daten: falsches Datenformat", false,
                  "Registry-Daten: falsches Datenformat --> Abbruch",
                  "the registry value does not begin with DATA:STRING or DATA:INT");
  for (size_t i = 5; i < 5 + keyword; ++i)
    if (args.Profil[i] >= 'a' && args.Profil[i] <= 'z')
      args.Profil[i] = static_cast<char>(args.Profil[i] - 'a' + 'A');
  return std::nullopt;
}

std::optional<int> DeletionType(JobArguments& args, Output&) {
  args.SubTyp = std::to_string(args.Typ - 900);
  args.Typ = 90;
  return std::nullopt;
}

std::optional<int> PrepareArguments(JobArguments& args, Output& out, int argc, char** argv,
                                    const JobType** job) {
  if (job) *job = nullptr;
  out.Log(StrFormat("\n\n****** Start Kelvara.exe: %s ******",
                    out.TimeStamp("ddmmyyyyhhminss", -1).c_str()));

  if (argc < 7)
    return Reject(out, "fehlender Parameter\n", true, "falsche Parameteranzahl --> Abbruch",
                  StrFormat("6 arguments needed, %d given", argc < 1 ? 0 : argc - 1));
  // Behind the six arguments only the debug flag (an empty seventh argument
  // is no flag: a caller's unused slot): an argument more, or another flag,
  // is a mistake the caller should hear of, not a run.
  if (argc > 8)
    return Reject(out, "zu viele Parameter\n", true, "falsche Parameteranzahl --> Abbruch",
                  StrFormat("at most 7 arguments, %d given", argc - 1));
  if (argc == 8 && argv[7][0] != '\0' && Upper(argv[7]) != "/D")
    return Reject(out, "unbekannter Schalter\n", true, "unbekannter Schalter --> Abbruch",
                  "unknown flag " + Quoted(argv[7]) + " (only /D)");

  std::string user = argv[1];
  if (user.size() > kMaxUser)
    return Reject(out, "Benutzername zu lang !!!\n", true, "Benutzername zu lang --> Abbruch",
                  TooLong("the user name", kMaxUser));
  if (auto r = RejectControls(out, user, "Benutzername", "the user name")) return r;
  args.User = user;

  out.Log(std::string("Terminal: ") + argv[2]);
  std::string terminal = argv[2];
  if (terminal.size() > kMaxTerminalname)
    return Reject(out, "Terminalname zu lang !!!\n", true, "Terminalname zu lang --> Abbruch",
                  TooLong("the terminal name", kMaxTerminalname));
  if (auto r = RejectControls(out, terminal, "Terminalname", "the terminal name")) return r;
  args.Terminalname = terminal;

  args.TypText = argv[3];
  // The type's text goes into the download commands as it is (TYP=...).
  if (auto r = RejectControls(out, args.TypText, "Parameter Typ", "the job type")) return r;
  const JobType* type = TypeOfText(args.TypText);
  if (!type)
    return Reject(out, "\nunbekanntes Kommando !!!\n", true, "unbekanntes Kommando --> Abbruch",
                  "unknown job type " + Quoted(args.TypText));
  args.Typ = static_cast<int16_t>(Atoi(args.TypText));

  std::string profil = argv[4];
  if (profil.size() > kMaxProfil)
    return Reject(out, "Parameter Profil zu lang !!!\n", true,
                  "Parameter Profil zu lang --> Abbruch",
                  TooLong("the profile", kMaxProfil));
  if (auto r = RejectControls(out, profil, "Parameter Profil", "the profile")) return r;
  args.Profil = profil;

  std::string quelle = argv[5];
  if (quelle.size() > kMaxQuellDatei)
    return Reject(out, "Dateiname zu lang !!!\n", true, "Dateiname zu lang --> Abbruch",
                  TooLong("the source file's path", kMaxQuellDatei));
  if (auto r = RejectControls(out, quelle, "Dateiname", "the source file's path")) return r;
  args.QuellDatei = quelle;

  // The checks of the type's own arguments.
  if (job) *job = type;
  if (type->check)
    if (std::optional<int> r = type->check(args, out)) return r;

  std::string schema = argv[6];
  if (schema.size() > kMaxSchema)
    return Reject(out, "Schema-Name zu lang !!!\n", true, "Schema-Name zu lang!! --> Abbruch",
                  TooLong("the schema name", kMaxSchema));
  if (auto r = RejectControls(out, schema, "Schema-Name", "the schema name")) return r;
  args.Schema = Upper(schema);
  if (args.Schema == "*NONE") args.Schema = kDefaultSchema;

  if (argc == 8 && argv[7][0] != '\0') {
    args.DebugFlag = true;
    out.set_debug(true);
  }
  return std::nullopt;
}

}  // namespace kelvara
