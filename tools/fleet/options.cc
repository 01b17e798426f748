/*
 * Holds the usage text and turns the command line into Options: leading "--" options first, then
 * the five job arguments, an optional /D and the terminal names. ParseOptions sets error and
 * returns nothing on the first problem. Checks that span several options, such as needing some
 * terminal source or forbidding --discard-output together with --output-dir, run only after all
 * arguments are read.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace kelvara::fleet {

const char* const kUsage =
    "usage: kelvara-fleet [OPTIONS] User Typ Profil QuellDatei Schema [/D] [TERMINAL...]\n"
    "\n"
    "Runs one kelvara job against many terminals: for each terminal\n"
    "  kelvara User TERMINAL Typ Profil QuellDatei Schema [/D]\n"
    "in the current working directory, at most N at once.\n"
    "\n"
    "Terminals (at least one source; together in this order, duplicates dropped):\n"
    "  --all                 every terminal row of the database\n"
    "  --file FILE           one terminal name per line (blank lines and # comments skipped)\n"
    "  --retry-from JSON     the terminals of an earlier --json file whose state is not ok\n"
    "  TERMINAL...           names after the job's arguments\n"
    "  --match PATTERN       only names matching PATTERN (* and ?, letter case ignored)\n"
    "\n"
    "Runs:\n"
    "  --parallel N          at most N runs at once (default 8, at most 256)\n"
    "  --time-limit SECONDS  a run still going after this gets SIGTERM (default 600; 0: none)\n"
    "  --grace SECONDS       then SIGKILL if it has not ended (default 10)\n"
    "  --kelvara PATH        the kelvara program (default: next to kelvara-fleet, else on PATH)\n"
    "\n"
    "Output:\n"
    "  --json FILE           one JSON line per terminal into FILE (\"-\": standard output,\n"
    "                        the human-readable lines then go to standard error)\n"
    "  --output-dir DIR      keep each run's standard output, error and own log lines as\n"
    "                        DIR/NAME.out, .err, .log (NAME: the terminal's name, bytes other\n"
    "                        than a-z 0-9 . - _ as %XX) and the retry list as DIR/retry.txt;\n"
    "                        default: a new directory kelvara-fleet-YYYYMMDD-HHMMSS here\n"
    "  --discard-output      keep none of that (no directory, no retry list)\n"
    "  --retry-list FILE     write the names of the runs that did not succeed to FILE, one\n"
    "                        per line, for --file (default: retry.txt in the output directory)\n"
    "  --plain               one line per finished run even on a terminal (no live table)\n"
    "\n"
    "Alone on the command line:\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "\n"
    "Exit status: 0 every run succeeded; 1 at least one run failed or was cut off;\n"
    "2 bad command line or no terminal list; 3 the JSON lines or the output could not\n"
    "be written; 128 + signal when stopped (130 Ctrl+C).\n";

namespace {

// Accepts only a plain decimal number that fills all of text and lies within [min, max]: "10s"
// fails because from_chars stops at "s", a value too big for int fails as out of range, and out
// keeps its old value on any failure.
bool ParseCount(std::string_view text, int min, int max, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return false;
  out = value;
  return true;
}

// Only the exact two bytes "/D" or "/d" count.
bool IsDebugFlag(std::string_view text) {
  return text.size() == 2 && text[0] == '/' && (text[1] == 'D' || text[1] == 'd');
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options o;
  int i = 1;
  // Takes the next argument as the option's value by advancing the shared index i, so the loop's
  // ++i then moves past it; when the option is the last argument it sets error and returns
  // nullptr.
  auto value = [&](std::string_view option) -> const char* {
    if (i + 1 >= argc) {
      error = std::string(option) + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A "--" is consumed and ends the options, so the next argument is User even if it starts with
    // "--".
    if (arg == "--") {
      ++i;
      break;
    }
    // The first argument without a leading "--" starts the job's arguments, so options given after
    // User are read as job arguments or terminal names.
    if (!arg.starts_with("--")) break;
    const char* v = nullptr;
    if (arg == "--all") {
      o.all = true;
    } else if (arg == "--plain") {
      o.plain = true;
    } else if (arg == "--discard-output") {
      o.discard_output = true;
    } else if (arg == "--match" || arg == "--file" || arg == "--kelvara" || arg == "--json" ||
               arg == "--output-dir" || arg == "--retry-from" || arg == "--retry-list") {
      if (!(v = value(arg))) return std::nullopt;
      // Only the seven names in the condition reach here, so the last branch is --output-dir; a
      // repeated option keeps its last value.
      std::string& target = arg == "--match"        ? o.match
                            : arg == "--file"       ? o.file
                            : arg == "--json"       ? o.json
                            : arg == "--kelvara"    ? o.kelvara
                            : arg == "--retry-from" ? o.retry_from
                            : arg == "--retry-list" ? o.retry_list
                                                    : o.output_dir;
      target = v;
      // An empty value is refused because an empty string stands for an option not given in the
      // checks after the loop.
      if (target.empty()) {
        error = std::string(arg) + " needs a value";
        return std::nullopt;
      }
    } else if (arg == "--parallel") {
      if (!(v = value(arg))) return std::nullopt;
      if (!ParseCount(v, 1, kMaxParallel, o.parallel)) {
        error = "--parallel takes a number from 1 to " + std::to_string(kMaxParallel);
        return std::nullopt;
      }
    } else if (arg == "--time-limit") {
      if (!(v = value(arg))) return std::nullopt;
      // The upper bound is 604800 seconds, one week; 0 is allowed and means no limit.
      if (!ParseCount(v, 0, 7 * 24 * 3600, o.time_limit_seconds)) {
        error = "--time-limit takes whole seconds (0: none)";
        return std::nullopt;
      }
    } else if (arg == "--grace") {
      if (!(v = value(arg))) return std::nullopt;
      if (!ParseCount(v, 1, 3600, o.grace_seconds)) {
        error = "--grace takes whole seconds from 1 to 3600";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  // argc - i counts what is left after the options: "kelvara-fleet --all u t p q" has i at 2 and
  // argc 6, so 4 remain and the job is refused.
  if (argc - i < 5) {
    error = "the job needs User Typ Profil QuellDatei Schema";
    return std::nullopt;
  }
  o.user = argv[i++];
  o.typ = argv[i++];
  o.profil = argv[i++];
  o.quelle = argv[i++];
  o.schema = argv[i++];
  // /D is recognised only right after Schema; anywhere later it is taken as a terminal name.
  if (i < argc && IsDebugFlag(argv[i])) {
    o.debug = true;
    ++i;
  }
  for (; i < argc; ++i) o.names.push_back(argv[i]);
  if (!o.all && o.file.empty() && o.retry_from.empty() && o.names.empty()) {
    error = "no terminals: give --all, --file FILE, --retry-from JSON or names after the job's "
            "arguments";
    return std::nullopt;
  }
  if (o.discard_output && !o.output_dir.empty()) {
    error = "--discard-output and --output-dir exclude each other";
    return std::nullopt;
  }
  return o;
}

}  // namespace kelvara::fleet
