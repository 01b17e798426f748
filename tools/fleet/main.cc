// kelvara-fleet: one kelvara job against many terminals.  Each terminal's run
// is an ordinary kelvara process (found next to kelvara-fleet, else on PATH,
// or --kelvara), started in this working directory, so it writes the same log
// and status row and ends with the same result as when started by hand; at
// most --parallel run at once.  See options.cc for the command line, display.h
// for what it shows, fleet.h for how runs are started, limited and stopped.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time_stamp.h"
#include "base/text.h"
#include "db/credentials.h"
#include "db/db_context.h"
#include "db/status_record.h"
#include "db/terminal_list.h"
#include "display.h"
#include "fleet.h"
#include "name_list.h"
#include "options.h"
#include "platform/children.h"
#include "platform/path.h"
#include "retry.h"
#include "platform/env.h"
#include "platform/queued_output.h"
#include "platform/scratch_dir.h"
#include "platform/tty.h"

namespace {

using namespace kelvara;
using namespace kelvara::fleet;

constexpr int kExitAllOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;

// Standard error: the tool's messages, queued like every output of the tool
// (platform/queued_output.h) and waited for when the tool ends.  On a
// terminal the control bytes of names in a message are shown escaped.
class Console {
 public:
  Console() : err_(2), tty_(IsTty(2)) {}
  ~Console() { err_.Drain(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  QueuedOutput& err() { return err_; }
  void Error(const std::string& message) {
    err_.Write("kelvara-fleet: " + (tty_ ? EscapeControls(message, false) : message) + "\n");
  }

 private:
  QueuedOutput err_;
  bool tty_;
};

// The database as kelvara reaches it (the settings file two levels up), but
// without kelvara's console message on failure: standard output may carry
// JSON.  True when connected.
// Connects as a run does (the settings file, its time-outs); on failure
// db.Failure says why in a run's words.
bool ConnectDatabase(DbContext& db) { return DbConnectQuietly(Env::Default(), db) == 0; }

// The names a list file gives: a terminal list (`what` "the terminal list",
// ParseNameList in name_list.h) or an earlier --json file ("the JSON file",
// ParseRetryFrom in retry.h).  False, after a message, when it cannot be read
// or `parse` refuses it.
using ListParser = bool (*)(std::string_view, std::vector<std::string>&, NameListError&);
bool ReadListFile(const std::string& path, const std::string& what, ListParser parse,
                  std::vector<std::string>& names, Console& console) {
  File file = Env::Default().OpenFile(path, "rb");
  std::string content;
  if (file) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, n);
  }
  if (!file || std::ferror(file.get())) {
    console.Error("cannot read " + what + " " + path);
    return false;
  }
  NameListError error;
  if (!parse(content, names, error)) {
    console.Error(what + " " + path + ", line " + std::to_string(error.line) + ": " +
                  error.reason);
    return false;
  }
  return true;
}

// A new directory kelvara-fleet-YYYYMMDD-HHMMSS (local time) in the working
// directory, "-2", "-3" ... appended when a fleet started in the same second
// has it already.  Its absolute path; empty when none could be made.
std::string MakeRunDirectory() {
  std::string stamp;
  if (!FormatTimeStamp("yyyymmddhhminss", -1, Env::Default().CurrentTime(), stamp)) return "";
  std::string base = WorkingDirectory();
  if (base.empty()) return "";
  if (base != "/") base += "/";
  base += "kelvara-fleet-" + stamp.substr(0, 8) + "-" + stamp.substr(8);
  for (int n = 1; n <= 100; ++n) {
    std::string path = n == 1 ? base : base + "-" + std::to_string(n);
    if (MakeNewDirectory(path)) return path;
  }
  return "";
}

// The row of a run the fleet had to kill, written as the run itself writes
// it on a stop: its result as the status code with the progress so far, then
// the end mark, with kelvara's own statements.  Only while the row is still
// marked active: a run killed after its end mark, or before its start mark,
// is left as it is.  The database is connected on the first need.
class KilledRows {
 public:
  KilledRows(DbContext& db, bool& connected, Console& console)
      : db_(db), connected_(connected), console_(console) {}

  void Close(const Run& run) {
    if (!connected_ && !connect_failed_) {
      connected_ = ConnectDatabase(db_);
      connect_failed_ = !connected_;
    }
    if (!connected_) {
      console_.Error("the row of " + run.terminal +
                     " stays marked active: cannot connect to the database");
      return;
    }
    std::vector<TerminalProgress> active;
    if (SQL_Read_ActiveProgress(db_, active) != 0) {
      console_.Error("the row of " + run.terminal +
                     " stays marked active: cannot read the terminal table: " + db_.Diag.Message);
      return;
    }
    // The table's names compare as SQL Server compares them: letter case and
    // trailing blanks aside.
    std::string name = run.terminal;
    std::string wanted = Lower(TrimRight(name));
    auto row = std::find_if(active.begin(), active.end(),
                            [&](const TerminalProgress& r) { return Lower(r.name) == wanted; });
    if (row == active.end()) return;
    std::string stamp;
    FormatTimeStamp("yyyymmddhhminss", -1, Env::Default().CurrentTime(), stamp);
    int rc = SQL_Update_TrmStatus(db_, run.terminal, stamp, run.result, row->progress);
    if (rc == 0) rc = SQL_Update_TrmEnd(db_, run.terminal, stamp);
    if (rc != 0)
      console_.Error("the row of " + run.terminal +
                     " stays marked active: writing it failed, error " + std::to_string(rc));
  }

 private:
  DbContext& db_;
  bool& connected_;
  Console& console_;
  bool connect_failed_ = false;
};

int Main(int argc, char** argv) {
  // A closed output (a pipe whose reader left) ends the display, not the
  // tool and its runs: writes to it fail with EPIPE instead.
  IgnoreBrokenPipeSignal();
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return kExitAllOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs("kelvara-fleet " KELVARA_VERSION "\n", stdout);
    return kExitAllOk;
  }
  Console console;
  std::string error;
  std::optional<Options> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    console.Error(error);
    console.err().Write(kUsage);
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
        console.Error("cannot run " + kelvara +
              " and no kelvara on PATH (give the program with --kelvara PATH)");
        return kExitUsage;
      }
      kelvara = on_path;
    }
  }
  if (!IsExecutableFile(kelvara)) {
    console.Error("cannot run " + kelvara + " (give the program with --kelvara PATH)");
    return kExitUsage;
  }

  // The terminals: database rows, file lines, command-line names.
  DbContext db;
  bool connected = false;
  std::vector<std::string> candidates;
  if (o.all) {
    connected = ConnectDatabase(db);
    if (!connected) {
      console.Error("cannot connect to the database: " + db.Failure.Step + ": " +
                    db.Failure.Cause);
      return kExitUsage;
    }
    std::vector<std::string> rows;
    if (SQL_Read_TerminalNames(db, rows) != 0) {
      console.Error("cannot read the terminal table: " + db.Diag.Message);
      return kExitUsage;
    }
    candidates.insert(candidates.end(), rows.begin(), rows.end());
  }
  if (!o.file.empty() &&
      !ReadListFile(o.file, "the terminal list", ParseNameList, candidates, console))
    return kExitUsage;
  if (!o.retry_from.empty() &&
      !ReadListFile(o.retry_from, "the JSON file", ParseRetryFrom, candidates, console))
    return kExitUsage;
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
    console.Error("no terminal to run the job on");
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
  settings.run_log = true;
  if (!o.output_dir.empty()) {
    if (!EnsureDirectory(o.output_dir)) {
      console.Error("cannot make the output directory " + o.output_dir);
      return kExitUsage;
    }
    std::string cwd = IsAbsolutePath(o.output_dir) ? "" : WorkingDirectory();
    settings.output_dir = cwd.empty() ? o.output_dir : cwd + "/" + o.output_dir;
    settings.keep_output = true;
  } else if (!o.discard_output) {
    settings.output_dir = MakeRunDirectory();
    if (settings.output_dir.empty()) {
      console.Error("cannot make a directory kelvara-fleet-YYYYMMDD-HHMMSS here for the runs' "
                    "outputs (give --output-dir DIR or --discard-output)");
      return kExitUsage;
    }
    settings.keep_output = true;
  } else {
    if (scratch.path().empty()) {
      console.Error("cannot make a temporary directory");
      return kExitUsage;
    }
    settings.output_dir = scratch.path();
  }
  KilledRows killed_rows(db, connected, console);
  settings.killed = [&killed_rows](const Run& run) { killed_rows.Close(run); };

  // The outputs: the lines and the summary on standard output, the JSON
  // lines into their file; with "--json -" the JSON lines on standard output
  // and the lines on standard error.
  QueuedOutput standard_output(1);
  File json_file;
  std::unique_ptr<QueuedOutput> json_output;
  DisplayOutputs outputs;
  outputs.human = &standard_output;
  if (o.json == "-") {
    outputs.json = &standard_output;
    outputs.json_name = "standard output";
    outputs.human = &console.err();
    outputs.human_is_error_output = true;
  } else if (!o.json.empty()) {
    json_file = Env::Default().OpenFile(o.json, "wb");
    if (!json_file) {
      console.Error("cannot write " + o.json);
      return kExitUsage;
    }
    json_output = std::make_unique<QueuedOutput>(fileno(json_file.get()));
    outputs.json = json_output.get();
    outputs.json_name = o.json;
  }
  outputs.escape_names = IsTty(outputs.human->fd());
  outputs.live = !o.plain && outputs.escape_names;
  outputs.error = [&console](const std::string& message) { console.Error(message); };

  ProgressReader progress;
  if (outputs.live && (connected || (connected = ConnectDatabase(db)))) {
    progress = [&db](std::map<std::string, int>& out) {
      std::vector<TerminalProgress> rows;
      if (SQL_Read_ActiveProgress(db, rows) != 0) return false;
      for (const TerminalProgress& row : rows) out[row.name] = row.progress;
      return true;
    };
  }

  Fleet fleet(settings, terminals);
  Display display(std::move(outputs), progress, fleet.runs());
  int stop_signal = fleet.RunAll(display);

  // The retry list, and where everything is.
  std::string trailer;
  bool retry_list_failed = false;
  std::string retry_list =
      !o.retry_list.empty() ? o.retry_list
      : settings.keep_output ? settings.output_dir + "/retry.txt"
                             : "";
  if (!retry_list.empty()) {
    size_t left_out = 0;
    std::string text = RetryListText(fleet.runs(), left_out);
    size_t listed = 0;
    for (const Run& run : fleet.runs()) listed += run.state != RunState::kOk ? 1 : 0;
    listed -= left_out;
    if (WriteFileAtomically(retry_list, text)) {
      trailer += "Retry list: " + retry_list +
                 StrFormat(" (%zu %s", listed, listed == 1 ? "terminal" : "terminals");
      if (left_out > 0)
        trailer += StrFormat("; %zu %s a list line cannot hold, as comments", left_out,
                             left_out == 1 ? "name" : "names");
      trailer += ")\n";
    } else {
      console.Error("cannot write the retry list " + retry_list);
      retry_list_failed = true;
    }
  }
  if (settings.keep_output) trailer += "Outputs of each run: " + settings.output_dir + "/\n";
  display.Summary(fleet.runs(), stop_signal, fleet.seconds(), trailer);
  // Like kelvara, the tool keeps its connection until the process ends:
  // disconnecting unloads unixODBC's installer library, which then drops its
  // cache of DSN entries without freeing it.
  if (stop_signal != 0) return 128 + stop_signal;
  if (display.WriteFailed() || retry_list_failed) return kExitWriteFailed;
  for (const Run& run : fleet.runs())
    if (run.state != RunState::kOk) return kExitSomeFailed;
  return kExitAllOk;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
