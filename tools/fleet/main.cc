// kelvara-fleet: one kelvara job against many terminals.  Each terminal's run
// is an ordinary kelvara process (found next to kelvara-fleet, else on PATH,
// or --kelvara), started in this working directory, so it writes the same log
// and status row and ends with the same result as when started by hand; at
// most --parallel run at once.  See options.cc for the command line, display.h
// for what it shows, fleet.h for how runs are started, limited and stopped.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/db_context.h"
#include "db/terminal_list.h"
#include "display.h"
#include "fleet.h"
#include "options.h"
#include "platform/children.h"
#include "platform/env.h"
#include "platform/scratch_dir.h"
#include "platform/tty.h"

namespace {

using namespace kelvara;
using namespace kelvara::fleet;

constexpr int kExitAllOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

void Error(const std::string& message) {
  std::fprintf(stderr, "kelvara-fleet: %s\n", message.c_str());
}

// The database as kelvara reaches it (the settings file two levels up), but
// without kelvara's console message on failure: standard output may carry
// JSON.  True when connected.
bool ConnectDatabase(DbContext& db) {
  Env& env = Env::Default();
  std::vector<std::string> settings = GetIniValues(env, {"LOGIN", "PASS", "DATABASE"}, db.IniPath);
  return OdbcConnect(db, settings[0], settings[1], settings[2]) == 0;
}

// The names of a terminal list file: one per line, blanks around a name and
// a CR before the line feed dropped, empty lines and lines starting with "#"
// skipped.  False when the file cannot be read.
bool ReadNameFile(const std::string& path, std::vector<std::string>& names) {
  File file = Env::Default().OpenFile(path, "rb");
  if (!file) return false;
  std::string content;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, n);
  if (std::ferror(file.get())) return false;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t last = line.find_last_not_of(" \t\r");
    names.push_back(line.substr(first, last - first + 1));
  }
  return true;
}

int Main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return kExitAllOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs("kelvara-fleet " KELVARA_VERSION "\n", stdout);
    return kExitAllOk;
  }
  std::string error;
  std::optional<Options> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    Error(error);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const Options& o = *parsed;

  // The kelvara next to this program (a build folder, /usr/bin), else the
  // first on PATH (the fleet copied elsewhere).
  std::string kelvara = o.kelvara;
  if (kelvara.empty()) {
    std::string self = OwnExecutablePath();
    size_t slash = self.rfind('/');
    kelvara = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kelvara";
    if (!IsExecutableFile(kelvara)) {
      std::string on_path = FindOnPath("kelvara");
      if (on_path.empty()) {
        Error("cannot run " + kelvara +
              " and no kelvara on PATH (give the program with --kelvara PATH)");
        return kExitUsage;
      }
      kelvara = on_path;
    }
  }
  if (!IsExecutableFile(kelvara)) {
    Error("cannot run " + kelvara + " (give the program with --kelvara PATH)");
    return kExitUsage;
  }

  // The terminals: database rows, file lines, command-line names.
  DbContext db;
  bool connected = false;
  std::vector<std::string> candidates;
  if (o.all) {
    connected = ConnectDatabase(db);
    if (!connected) {
      Error("cannot connect to the database (settings " + std::string(db.IniPath) + ")");
      return kExitUsage;
    }
    std::vector<std::string> rows;
    if (SQL_Read_TerminalNames(db, rows) != 0) {
      Error("cannot read the terminal table: " + db.Diag.Message);
      return kExitUsage;
    }
    candidates.insert(candidates.end(), rows.begin(), rows.end());
  }
  if (!o.file.empty() && !ReadNameFile(o.file, candidates)) {
    Error("cannot read the terminal list " + o.file);
    return kExitUsage;
  }
  candidates.insert(candidates.end(), o.names.begin(), o.names.end());
  // A terminal takes one run at a time: a second run at once would disturb
  // the first.
  std::vector<std::string> terminals;
  std::set<std::string> seen;
  for (const std::string& name : candidates) {
    if (name.empty() || (!o.match.empty() && !MatchesPattern(name, o.match))) continue;
    if (seen.insert(name).second) terminals.push_back(name);
  }
  if (terminals.empty()) {
    Error("no terminal to run the job on");
    return kExitUsage;
  }

  // Where the runs' outputs go.
  ScratchDirectory scratch("kelvara-fleet-");
  Settings settings;
  settings.kelvara = kelvara;
  settings.job = {o.user, o.typ, o.profil, o.quelle, o.schema};
  if (o.debug) settings.job.push_back("/D");
  settings.parallel = o.parallel;
  settings.time_limit_ms = static_cast<int64_t>(o.time_limit_seconds) * 1000;
  settings.grace_ms = static_cast<int64_t>(o.grace_seconds) * 1000;
  if (!o.output_dir.empty()) {
    if (!EnsureDirectory(o.output_dir)) {
      Error("cannot make the output directory " + o.output_dir);
      return kExitUsage;
    }
    settings.output_dir = o.output_dir;
    settings.keep_output = true;
  } else {
    if (scratch.path().empty()) {
      Error("cannot make a temporary directory");
      return kExitUsage;
    }
    settings.output_dir = scratch.path();
  }

  File json_file;
  std::FILE* json = nullptr;
  std::FILE* human = stdout;
  if (o.json == "-") {
    json = stdout;
    human = stderr;
  } else if (!o.json.empty()) {
    json_file = Env::Default().OpenFile(o.json, "wb");
    if (!json_file) {
      Error("cannot write " + o.json);
      return kExitUsage;
    }
    json = json_file.get();
  }

  bool live = !o.plain && IsTty(fileno(human));
  ProgressReader progress;
  if (live && (connected || (connected = ConnectDatabase(db)))) {
    progress = [&db](std::map<std::string, int>& out) {
      std::vector<TerminalProgress> rows;
      if (SQL_Read_ActiveProgress(db, rows) != 0) return false;
      for (const TerminalProgress& row : rows) out[row.name] = row.progress;
      return true;
    };
  }

  Fleet fleet(settings, terminals);
  Display display(human, live, json, progress, fleet.runs());
  int stop_signal = fleet.RunAll(display);
  display.Summary(fleet.runs(), stop_signal);
  // Like kelvara, the tool keeps its connection until the process ends:
  // disconnecting unloads unixODBC's installer library, which then drops its
  // cache of DSN entries without freeing it.
  if (stop_signal != 0) return 128 + stop_signal;
  for (const Run& run : fleet.runs())
    if (run.state != RunState::kOk) return kExitSomeFailed;
  return kExitAllOk;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
