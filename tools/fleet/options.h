// The command line of kelvara-fleet.
//
//   kelvara-fleet [OPTIONS] User Typ Profil QuellDatei Schema [/D] [TERMINAL...]
//
// The job's five arguments and /D are those of kelvara (the terminal name
// goes between User and Typ there); every run gets them unchanged.  Options
// are long options before the job's arguments; "--" ends them.
#ifndef KELVARA_TOOLS_FLEET_OPTIONS_H_
#define KELVARA_TOOLS_FLEET_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace kelvara::fleet {

constexpr int kDefaultParallel = 8;
constexpr int kMaxParallel = 256;
constexpr int kDefaultTimeLimitSeconds = 600;
constexpr int kDefaultGraceSeconds = 10;

struct Options {
  // The job.
  std::string user;
  std::string typ;
  std::string profil;
  std::string quelle;
  std::string schema;
  bool debug = false;

  // The terminals: the database's rows (all), a file's lines, the terminals
  // of a previous --json file not ok, the names on the command line, in this
  // order; `match` filters all of them.
  bool all = false;
  std::string match;
  std::string file;
  std::string retry_from;
  std::vector<std::string> names;

  int parallel = kDefaultParallel;
  int time_limit_seconds = kDefaultTimeLimitSeconds;  // 0: none
  int grace_seconds = kDefaultGraceSeconds;
  std::string kelvara;     // empty: "kelvara" next to kelvara-fleet, else on PATH
  std::string json;        // empty: none; "-": standard output
  // Where the runs' outputs (.out, .err, .log per terminal) and the retry
  // list are kept; empty: a new kelvara-fleet-YYYYMMDD-HHMMSS in the working
  // directory, unless discard_output.
  std::string output_dir;
  bool discard_output = false;  // keep no output of the runs
  std::string retry_list;  // empty: <output dir>/retry.txt (none with discard_output)
  bool plain = false;      // one line per finished run even on a terminal
};

// nullopt and `error` set when the command line is not valid.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

extern const char* const kUsage;

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_OPTIONS_H_
