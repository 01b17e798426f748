// kelvara-ini: writes and reads the connection settings file (Quorivant.Ini)
// with the encryption the program reads.
//
//   kelvara-ini set FILE KEY VALUE   write or replace the pair of KEY
//   kelvara-ini get FILE KEY         print the decrypted value of KEY
//   kelvara-ini list FILE            print the keys, one per line
//   kelvara-ini codes set FILE CODE[,CODE...] [CODE...]
//                                    set the product codes (PRODUCT_CODES)
//   kelvara-ini codes show FILE      print the product codes the program uses
//   kelvara-ini codes reset FILE     remove PRODUCT_CODES: the built-in codes
//   kelvara-ini check FILE           connect as a run does with FILE and
//                                    print the data version and the number
//                                    of terminal rows
//   kelvara-ini --version            print the version
//
// The file is a sequence of line pairs.  A new pair is written as
//   n;Kelvara;KEY
//   n;KEY;HEX
// with n counting on from the highest number in the file, so every pair has
// a non-empty group and a nonzero number.  Replacing a pair keeps its line 1
// and its number.
//
// The file holds the database password, so a change keeps its guard
// (platform/file_update.h): a symbolic link is followed and its target
// replaced, through a temporary file in the target's directory and one
// rename, never left half-written; the new file keeps the old one's mode and,
// where the caller may set them, its owner and group (a new file is 0600);
// writers of one file take its lock for the whole read, change and write,
// so concurrent changes all land.
//
// A value is refused when the program would not read it whole: every line
// must fit the program's line reads (198 characters for line 1 of a pair, 398
// for line 2), and a value has at most 95 characters (200 hexadecimal
// characters encrypted, the field the settings format gives a value).
//
// A PRODUCT_CODES value is checked as the program reads it (codes of the
// form nnnn-nnn, separated by commas), whichever command writes it; so are
// LOGIN_TIMEOUT and QUERY_TIMEOUT (whole seconds, 1 to 3600), which the
// program would otherwise pass over for its defaults.
//
// A set of a key the program does not read (a mistyped DATABSE) is written
// all the same, with a warning on standard error naming the keys it reads
// (and the nearest one), exit status 0: a site may keep notes of its own.
//
// Exit status: 0 done, 1 key not found (get), 2 bad input or file error
// (check: the settings file or its product codes keep a run from the
// database), 3 check: the connect or a read failed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "db/product_codes.h"
#include "db/queries.h"
#include "db/terminal_list.h"
#include "platform/env.h"
#include "platform/file_update.h"
#include "platform/path.h"
#include "platform/program_args.h"
#include "base/text.h"

namespace {

using kelvara::BlowfishEncryptHex;
using kelvara::GetIniValue;
using kelvara::kIniKey;

constexpr int kExitNotFound = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitDatabase = 3;

// What the program reads of a line: 199 bytes for line 1 and 399 bytes for
// line 2, the line feed included (a CR before it is dropped).
constexpr size_t kLine1MaxChars = kelvara::kIniLine1MaxChars;
constexpr size_t kLine2MaxChars = kelvara::kIniLine2MaxChars;
// The encrypted value the program takes is at most 200 hexadecimal characters:
// 12 blocks, of which the last holds at least one zero byte.
constexpr size_t kValueMaxChars = 95;
constexpr size_t kKeyMaxChars = 100;
// As many codes of eight characters as fit, with their commas, into a value.
constexpr size_t kMaxProductCodes = (kValueMaxChars + 1) / 9;

struct KeyLimit {
  std::string_view key;
  size_t min_chars;
  size_t max_chars;
  const char* why;
};

// The connect takes user, password and data source name through 23-character
// fields; the database system name has 40.
constexpr KeyLimit kKeyLimits[] = {
    {"LOGIN", 0, 23, "the ODBC connect takes at most 23 characters"},
    {"PASS", 0, 23, "the ODBC connect takes at most 23 characters"},
    {"DATABASE", 1, 23, "the data source name must have 1 to 23 characters"},
    {"DB_SYSTEM", 0, 40, "the database system name has at most 40 characters"},
};

// One physical line: its text without line end, and the line end ("\n",
// "\r\n" or "" for a last line without line feed).
struct Line {
  std::string text;
  std::string end;
};

struct Pair {
  size_t line1;  // index of line 1 in the line list
  std::string number_field;
  std::string key;
};

void Error(const std::string& message) {
  std::fprintf(stderr, "kelvara-ini: %s\n", message.c_str());
}

int Usage() {
  std::fputs(
      "usage: kelvara-ini set FILE KEY VALUE   write or replace the value of KEY\n"
      "       kelvara-ini get FILE KEY         print the decrypted value of KEY\n"
      "       kelvara-ini list FILE            print the keys of FILE\n"
      "       kelvara-ini codes set FILE CODE[,CODE...] [CODE...]\n"
      "                                        set the product codes (nnnn-nnn)\n"
      "       kelvara-ini codes show FILE      print the product codes in effect\n"
      "       kelvara-ini codes reset FILE     go back to the built-in product codes\n"
      "       kelvara-ini check FILE           connect with FILE as a run does, print the\n"
      "                                        data version and the number of terminal rows\n"
      "       kelvara-ini --version            print the version\n",
      stderr);
  return kExitBadInput;
}

// Reads the whole file; false (with errno) when it cannot be opened.
bool ReadFile(const std::string& path, std::string& out) {
  FILE* f = kelvara::OpenFile(path, "rb");
  if (!f) return false;
  out.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    Line line;
    if (lf == std::string::npos) {
      line.text = data.substr(pos);
      pos = data.size();
    } else {
      line.text = data.substr(pos, lf - pos);
      line.end = "\n";
      pos = lf + 1;
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
    }
    lines.push_back(line);
  }
  // Empty lines at the end carry nothing.
  while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  return lines;
}

// The pairs as the program reads them (an odd last line is ignored).
std::vector<Pair> ParsePairs(const std::vector<Line>& lines) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string& line2 = lines[i + 1].text;
    Pair pair{i, "", ""};
    size_t k1 = line2.find(';');
    pair.number_field = line2.substr(0, k1);
    if (k1 != std::string::npos) {
      size_t k2 = line2.find(';', k1 + 1);
      if (k2 != std::string::npos) pair.key = line2.substr(k1 + 1, k2 - k1 - 1);
    }
    pairs.push_back(pair);
  }
  return pairs;
}

const Pair* FindPair(const std::vector<Pair>& pairs, std::string_view key) {
  for (const Pair& p : pairs)
    if (p.key == key) return &p;
  return nullptr;
}

// Checks that the program reads every line whole; false with a message.
bool CheckLineLengths(const std::string& path, const std::vector<Line>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t limit = i % 2 == 0 ? kLine1MaxChars : kLine2MaxChars;
    if (lines[i].text.size() > limit) {
      Error(path + ": line " + std::to_string(i + 1) + " has " +
            std::to_string(lines[i].text.size()) + " characters; the program reads at most " +
            std::to_string(limit) + " of it, which puts the following pairs out of step");
      return false;
    }
  }
  return true;
}

bool CheckKey(const std::string& key) {
  if (key.empty()) {
    Error("the key must not be empty");
    return false;
  }
  if (key.size() > kKeyMaxChars) {
    Error("the key has more than " + std::to_string(kKeyMaxChars) + " characters");
    return false;
  }
  if (key.find_first_of(";\r\n") != std::string::npos) {
    Error("the key must not contain \";\" or a line end");
    return false;
  }
  return true;
}

bool CheckProductCodes(const std::string& value) {
  kelvara::ProductCodes codes;
  std::string bad;
  if (!kelvara::ParseProductCodes(value, codes, bad)) {
    Error("\"" + bad + "\" is not a product code: " + kelvara::kProductCodesKey +
          " takes codes of the form nnnn-nnn (four digits, a hyphen, three digits), "
          "separated by commas without blanks");
    return false;
  }
  if (codes.size() > kMaxProductCodes) {
    Error(std::to_string(codes.size()) + " product codes given; " + kelvara::kProductCodesKey +
          " holds at most " + std::to_string(kMaxProductCodes));
    return false;
  }
  return true;
}

bool CheckValue(const std::string& key, const std::string& value) {
  if (key == kelvara::kProductCodesKey && !CheckProductCodes(value)) return false;
  if (key == kelvara::kLoginTimeoutKey || key == kelvara::kQueryTimeoutKey) {
    int seconds = 0;
    if (!kelvara::ParseTimeoutSeconds(value, seconds)) {
      Error("value for " + key + " is \"" + value + "\"; it takes whole seconds from 1 to " +
            std::to_string(kelvara::kMaxTimeoutSeconds) + ", digits only");
      return false;
    }
  }
  for (const KeyLimit& limit : kKeyLimits) {
    if (key != limit.key) continue;
    if (value.size() < limit.min_chars || value.size() > limit.max_chars) {
      Error("value for " + key + " has " + std::to_string(value.size()) + " characters; " +
            limit.why);
      return false;
    }
  }
  if (value.size() > kValueMaxChars) {
    Error("value for " + key + " has " + std::to_string(value.size()) +
          " characters; the program reads at most " + std::to_string(kValueMaxChars));
    return false;
  }
  return true;
}

// Locks and reads the file for a change (a missing file is created empty
// when `may_be_new`); false with a message.  The lines are the file as
// written; whether the program reads them in step is checked on the result
// (CheckLineLengths before Store), so a change can mend a line that is too
// long.
bool BeginChange(kelvara::FileUpdate& update, const std::string& path, bool may_be_new,
                 std::vector<Line>& lines) {
  if (int error = kelvara::Env::Default().BeginFileUpdate(update, path, may_be_new); error != 0) {
    Error(std::string(may_be_new && error == ENOENT ? "cannot write " : "cannot read ") + path +
          ": " + std::strerror(error));
    return false;
  }
  lines = SplitLines(update.contents());
  if (lines.size() % 2 != 0) {
    Error(path + " has an odd number of lines (" + std::to_string(lines.size()) +
          "); the program ignores the last one. Fix the file first.");
    return false;
  }
  return true;
}

// Replaces the locked file by `lines`; false with a message.  A warning
// when the file could not keep its owner or group.
bool Store(kelvara::FileUpdate& update, const std::string& path, const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.text + line.end;
  if (int error = kelvara::Env::Default().ReplaceFileUpdate(update, out); error != 0) {
    Error("cannot write " + path + ": " + std::strerror(error));
    return false;
  }
  if (!update.owner_kept())
    Error("warning: " + update.path() + " now belongs to you: its owner cannot be kept");
  if (!update.group_kept())
    Error("warning: " + update.path() +
          " cannot keep its group; its group permissions were removed");
  return true;
}

// The program must read back what was written (still under the lock, so no
// other writer's value is taken for a failure).
bool ReadsBack(const std::string& path, const std::string& key, const std::string& value) {
  if (GetIniValue(kelvara::Env::Default(), "", key, 0, path) == value) return true;
  Error(path + ": the program does not read back the value of " + key);
  return false;
}

// The keys the program reads: the connect's and the product codes.
std::vector<std::string_view> KeysRead() {
  std::vector<std::string_view> keys(std::begin(kelvara::kConnectKeys),
                                     std::end(kelvara::kConnectKeys));
  keys.push_back(kelvara::kProductCodesKey);
  return keys;
}

// The number of single-character insertions, deletions and replacements
// that turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Warns when the program does not read `key`, naming a key it reads that is
// at most two letters away (letter case aside), if there is one.
void WarnWhenNotRead(const std::string& key) {
  const std::vector<std::string_view> keys = KeysRead();
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  std::string nearest;
  size_t best = 3;
  std::string list;
  for (std::string_view known : keys) {
    size_t distance = EditDistance(kelvara::Upper(key), known);
    if (distance < best) {
      best = distance;
      nearest = known;
    }
    list += (list.empty() ? "" : ", ") + std::string(known);
  }
  Error("warning: kelvara does not read the key " + key +
        (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
        "; its value is written all the same. The keys kelvara reads: " + list);
}

int Set(const std::string& path, const std::string& key, const std::string& value) {
  if (!CheckKey(key) || !CheckValue(key, value)) return kExitBadInput;

  kelvara::FileUpdate update;
  std::vector<Line> lines;
  if (!BeginChange(update, path, true, lines)) return kExitBadInput;
  std::string eol = !lines.empty() && lines.front().end == "\r\n" ? "\r\n" : "\n";
  std::vector<Pair> pairs = ParsePairs(lines);
  std::string hex = BlowfishEncryptHex(value, kIniKey);

  if (const Pair* pair = FindPair(pairs, key)) {
    Line& line2 = lines[pair->line1 + 1];
    line2.text = pair->number_field + ";" + key + ";" + hex;
    if (line2.end.empty()) line2.end = eol;
  } else {
    int32_t highest = 0;
    for (const Pair& p : pairs) highest = std::max(highest, kelvara::Atoi(p.number_field));
    std::string number = std::to_string(highest + 1);
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    lines.push_back({number + ";Kelvara;" + key, eol});
    lines.push_back({number + ";" + key + ";" + hex, eol});
  }
  if (!CheckLineLengths(path, lines)) return kExitBadInput;
  if (!Store(update, path, lines) || !ReadsBack(path, key, value)) return kExitBadInput;
  WarnWhenNotRead(key);
  return 0;
}

// Removes every pair of PRODUCT_CODES; the program then uses its built-in
// codes.  A file without the key stays untouched.
int ResetCodes(const std::string& path) {
  kelvara::FileUpdate update;
  std::vector<Line> lines;
  if (!BeginChange(update, path, false, lines)) return kExitBadInput;
  std::vector<Line> kept;
  for (const Pair& pair : ParsePairs(lines)) {
    if (pair.key == kelvara::kProductCodesKey) continue;
    kept.push_back(lines[pair.line1]);
    kept.push_back(lines[pair.line1 + 1]);
  }
  if (kept.size() == lines.size()) return 0;
  if (!CheckLineLengths(path, kept)) return kExitBadInput;
  if (!Store(update, path, kept) || !ReadsBack(path, kelvara::kProductCodesKey, ""))
    return kExitBadInput;
  return 0;
}

// Prints the codes the program uses, separated by commas, followed by
// " (built-in defaults)" when the file does not set them.
int ShowCodes(const std::string& path) {
  std::string data;
  if (!ReadFile(path, data)) {
    Error("cannot read " + path + ": " + std::strerror(errno));
    return kExitBadInput;
  }
  kelvara::ProductCodeSetting setting = kelvara::ReadProductCodes(kelvara::Env::Default(), path);
  if (setting.long_line.number != 0) {
    const kelvara::IniLongLine& line = setting.long_line;
    Error(path + ": line " + std::to_string(line.number) + " has " + std::to_string(line.chars) +
          " characters; the program reads at most " + std::to_string(line.limit) +
          " of it, so it does not read " + kelvara::kProductCodesKey +
          " as written and ends every run; set the codes again (at most " +
          std::to_string(kMaxProductCodes) + ") or reset them");
    return kExitBadInput;
  }
  if (!setting.error.empty()) {
    (void)CheckProductCodes(
        GetIniValue(kelvara::Env::Default(), "", kelvara::kProductCodesKey, 0, path));
    Error(path + ": the program ends every run with this value; set the codes again or reset "
          "them");
    return kExitBadInput;
  }
  std::string text;
  for (const std::string& code : setting.codes) text += (text.empty() ? "" : ",") + code;
  if (!setting.configured) text += " (built-in defaults)";
  std::printf("%s\n", text.c_str());
  return 0;
}

int Codes(const std::vector<std::string>& args) {
  if (args.size() >= 3 && args[0] == "set") {
    std::string value;
    for (size_t i = 2; i < args.size(); ++i) value += (i > 2 ? "," : "") + args[i];
    return Set(args[1], kelvara::kProductCodesKey, value);
  }
  if (args.size() == 2 && args[0] == "show") return ShowCodes(args[1]);
  if (args.size() == 2 && args[0] == "reset") return ResetCodes(args[1]);
  return Usage();
}

int Get(const std::string& path, const std::string& key) {
  std::string data;
  if (!ReadFile(path, data)) {
    Error("cannot read " + path + ": " + std::strerror(errno));
    return kExitBadInput;
  }
  if (!FindPair(ParsePairs(SplitLines(data)), key)) {
    Error(key + " is not in " + path);
    return kExitNotFound;
  }
  std::string value = GetIniValue(kelvara::Env::Default(), "", key, 0, path);
  value += '\n';
  std::fwrite(value.data(), 1, value.size(), stdout);
  return 0;
}

int List(const std::string& path) {
  std::string data;
  if (!ReadFile(path, data)) {
    Error("cannot read " + path + ": " + std::strerror(errno));
    return kExitBadInput;
  }
  for (const Pair& p : ParsePairs(SplitLines(data))) std::printf("%s\n", p.key.c_str());
  return 0;
}

// One line on standard output, written at once (a connect may take a while).
void Say(const std::string& line) {
  std::printf("%s\n", kelvara::EscapeControls(line, false).c_str());
  std::fflush(stdout);
}

// The driver's message of the last failed statement.
std::string DriverMessage(const kelvara::DbContext& db) {
  std::string message = db.Diag.Message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Connects as a run does with the settings file `path` and reads what a
// run reads first: the data version, then the terminal table.
int Check(const std::string& path) {
  kelvara::Env& env = kelvara::Env::Default();
  kelvara::DbContext db;
  db.IniPath = path;
  Say("settings file: " + kelvara::SettingsFileName(env, path));
  if (kelvara::DbConnectQuietly(env, db) != 0) {
    Error(kelvara::EscapeControls(db.Failure.Step + ": " + db.Failure.Cause, false));
    return db.Failure.Step == kelvara::kSettingsStep ? kExitBadInput : kExitDatabase;
  }
  // The connection ends with the process, as a run's does: a driver that
  // is unloaded earlier may leave what it allocated behind.
  Say("data source: " + db.Dsn);

  kelvara::ProductCodeSetting setting = kelvara::ReadProductCodes(env, path);
  if (!setting.error.empty()) {
    Error(kelvara::EscapeControls("product codes: " + setting.error, false) +
          " (kelvara-ini codes show tells more)");
    return kExitBadInput;
  }
  std::string codes;
  for (const std::string& code : setting.codes) codes += (codes.empty() ? "" : ",") + code;
  Say("product codes: " + codes + (setting.configured ? "" : " (built-in defaults)"));

  std::string version;
  int rc = kelvara::SQL_Read_DataVersion(db, setting.codes, version);
  if (rc == SQL_NO_DATA) {
    Error("data version: no row of VEDIDIVI.QVS110LIZ matches the product codes " + codes +
          "; a run ends there, before it contacts the terminal");
    return kExitDatabase;
  }
  if (rc != 0) {
    Error(kelvara::EscapeControls(
        "data version: cannot read VEDIDIVI.QVS110LIZ: " + DriverMessage(db), false));
    return kExitDatabase;
  }
  Say("data version: " + (version.empty() ? std::string("(empty)") : version));

  std::vector<std::string> names;
  if (kelvara::SQL_Read_TerminalNames(db, names) != 0) {
    Error(kelvara::EscapeControls(
        "terminal rows: cannot read VEDIDIVI.QVS1140TRM: " + DriverMessage(db), false));
    return kExitDatabase;
  }
  Say("terminal rows: " + std::to_string(names.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = kelvara::ProgramArguments(argc, argv);
  args.erase(args.begin());
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("kelvara-ini %s\n", KELVARA_VERSION);
    return 0;
  }
  if (args.size() == 4 && args[0] == "set") return Set(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "get") return Get(args[1], args[2]);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 2 && args[0] == "check") return Check(args[1]);
  if (!args.empty() && args[0] == "codes")
    return Codes(std::vector<std::string>(args.begin() + 1, args.end()));
  return Usage();
}
