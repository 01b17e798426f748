// kelvara-fleet end to end: the real fleet tool starting the real kelvara
// against simulated terminals on one test site (ODBC rig, simulators on
// the file's own loopback block).  Each terminal's simulator must see exactly its own run, the
// results, reasons, lines, summary and JSON lines must match, a run over its
// time limit is cut off (and killed when it ignores SIGTERM), Ctrl+C on the
// console stops the fleet: no new runs, the running ones get the signal, a
// partial summary, exit 130; and what did not succeed comes back as a retry
// list or from the JSON lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/pty.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Address(int n) { return testing::Address(Block::kFleet, n); }
// The terminals of the tests of the fleet under hostile surroundings.
std::string EdgeAddress(int n) { return testing::Address(Block::kFleetEdges, n); }

// Polls `done` every 10 ms for at most `limit`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A shell script in kelvara's place, for what the fleet does with any run.
std::string Stub(const TestSite& site, const std::string& name, const std::string& body) {
  site.WriteFile(name, "#!/bin/sh\n" + body);
  fs::permissions(site.Path(name), fs::perms::owner_all, fs::perm_options::add);
  return site.Path(name);
}

// The parent of a process; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  char state = 0;
  int parent = 0;
  if (paren == std::string::npos || std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) != 2)
    return 0;
  return parent;
}

// `text` as a regular expression that matches exactly it.
std::string Quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The content of the file at an absolute path; empty when missing.
std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A flat JSON object of strings, numbers and null, strictly parsed; values
// as text (strings unescaped, "null" for null).  nullopt when malformed.
std::optional<std::map<std::string, std::string>> ParseJsonObject(const std::string& text) {
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  auto string = [&](std::string& out) {
    if (i >= text.size() || text[i] != '"') return false;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x20) return false;
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      if (++i >= text.size()) return false;
      char c = text[i];
      if (c == 'u') {
        if (i + 4 >= text.size()) return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else if (c == '"' || c == '\\' || c == '/') {
        out += c;
      } else {
        return false;
      }
    }
    if (i >= text.size()) return false;
    ++i;
    return true;
  };
  std::map<std::string, std::string> object;
  skip();
  if (i >= text.size() || text[i++] != '{') return std::nullopt;
  for (;;) {
    skip();
    std::string key, value;
    if (!string(key)) return std::nullopt;
    skip();
    if (i >= text.size() || text[i++] != ':') return std::nullopt;
    skip();
    if (text.compare(i, 4, "null") == 0 || text.compare(i, 4, "true") == 0) {
      value = text.substr(i, 4);
      i += 4;
    } else if (text.compare(i, 5, "false") == 0) {
      value = "false";
      i += 5;
    } else if (i < text.size() && text[i] == '"') {
      if (!string(value)) return std::nullopt;
    } else {
      static const std::regex number(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?)");
      std::smatch m;
      std::string rest = text.substr(i);
      if (!std::regex_search(rest, m, number)) return std::nullopt;
      value = m.str();
      i += value.size();
    }
    if (!object.emplace(key, value).second) return std::nullopt;
    skip();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == '}' && i + 1 == text.size()) return object;
    return std::nullopt;
  }
}

// Every JSON line of the text by terminal.
std::map<std::string, std::map<std::string, std::string>> JsonByTerminal(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> by_terminal;
  for (const std::string& line : Lines(text)) {
    std::optional<std::map<std::string, std::string>> object = ParseJsonObject(line);
    EXPECT_TRUE(object.has_value()) << line;
    if (!object) continue;
    EXPECT_EQ(object->size(), 8u) << line;
    std::string terminal = (*object)["terminal"];
    EXPECT_TRUE(by_terminal.emplace(terminal, *object).second) << "twice: " << terminal;
  }
  return by_terminal;
}

ProcessResult RunFleet(TestSite& site, const std::vector<std::string>& args) {
  std::vector<std::string> argv{KELVARA_FLEET_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, site.cwd(), site.env());
}

// What each answering terminal's clock reads: its own number in the minutes,
// so a run's output shows whose terminal it talked to.
std::string ClockText(int n) { return "- 010120300" + std::to_string(100 + n).substr(1) + "000"; }

TEST(Fleet, FiftyTerminalsAnsweringRefusingAndSilent) {
  // 1..44 answer, 45..49 refuse (nothing listens), 50 never greets.
  constexpr int kAnswering = 44, kTerminals = 50;
  TestSite site;
  OdbcRig rig(site);
  for (int n = 1; n <= kTerminals; ++n) rig.AddTerminal(Address(n));
  rig.AddTerminal("localhost");  // outside the pattern: never run
  std::vector<std::unique_ptr<TermSim>> sims;
  for (int n = 1; n <= kAnswering; ++n) {
    sims.push_back(std::make_unique<TermSim>(Address(n),
                                             std::vector<std::string>{"--clock-text", ClockText(n)}));
    ASSERT_TRUE(sims.back()->Start()) << sims.back()->Output();
  }
  TermSim silent(Address(kTerminals), {"--no-greeting"});
  ASSERT_TRUE(silent.Start());

  ProcessResult r = RunFleet(site, {"--all", "--match", Prefix(Block::kFleet) + "*", "--parallel", "8",
                                    "--time-limit", "4", "--grace", "2", "--json", "-",
                                    "--output-dir", site.Path("out"), "tester", "21", "", "",
                                    "*NONE"});
  EXPECT_EQ(r.exit_status, 1) << r.err;

  // JSON lines (standard output): one per terminal, every result right.
  auto json = JsonByTerminal(r.out);
  ASSERT_EQ(json.size(), static_cast<size_t>(kTerminals)) << r.out;
  for (int n = 1; n <= kTerminals; ++n) {
    auto& o = json[Address(n)];
    if (n <= kAnswering) {
      EXPECT_EQ(o["result"], "0") << n;
      EXPECT_EQ(o["exit_status"], "0") << n;
      EXPECT_EQ(o["state"], "ok") << n;
      EXPECT_EQ(o["reason"], "null") << n;
      // The clock job's answer, as on the run's standard output.
      EXPECT_EQ(o["output"],
                "DatumUhrzeit=" + ClockText(n).substr(2) + ", Datumsformat=1, Funkuhrstatus=-\n");
      EXPECT_EQ(o["output_truncated"], "false") << n;
    } else if (n < kTerminals) {
      // Beyond 8 bits: the full result comes from "Ergebnis: 10053".
      EXPECT_EQ(o["result"], "10053") << n;
      EXPECT_EQ(o["exit_status"], std::to_string(10053 & 0xFF)) << n;
      EXPECT_EQ(o["state"], "failed") << n;
    } else {
      EXPECT_EQ(o["result"], "143");
      EXPECT_EQ(o["state"], "timed-out");
      double seconds = std::stod(o["seconds"]);
      EXPECT_GE(seconds, 4.0);
      EXPECT_LT(seconds, 7.0);
    }
  }

  // The lines (standard error, as standard output carries the JSON): one
  // per run, then the summary with each failure and what it means.
  std::vector<std::string> lines = Lines(r.err);
  ASSERT_GE(lines.size(), static_cast<size_t>(kTerminals)) << r.err;
  static const std::regex finished(R"(^127\.0\.13\.[0-9]+ +(ok|failed|timed-out) +-?[0-9]+ +[0-9]+\.[0-9] s.*$)");
  for (int i = 0; i < kTerminals; ++i) EXPECT_TRUE(std::regex_match(lines[i], finished)) << lines[i];
  // The reasons: kelvara's failure line, else the result's meaning.
  const std::string refused = "connect to port 5010: connection refused";
  std::string summary =
      R"(\n50 runs in [0-9]+\.[0-9] s: 44 ok, 5 failed, 1 timed-out, 0 interrupted, 0 not-started, 0 skipped\.\n)"
      "Not ok:\n";
  for (int n = kAnswering + 1; n < kTerminals; ++n)
    summary += "  " + Quoted(Address(n)) +
               "  failed       10053  " + refused + "\n";
  summary += "  " + Quoted(Address(50)) +
             "  timed-out      143  time limit reached: login: interrupted by SIGTERM\n"
             "Retry list: " + Quoted(site.Path("out") + "/retry.txt (6 terminals)") + "\n"
             "Outputs of each run: " + Quoted(site.Path("out")) + "/\n$";
  EXPECT_TRUE(std::regex_search(r.err, std::regex(summary))) << r.err << "\n" << summary;
  std::string retry;
  for (int n = kAnswering + 1; n <= kTerminals; ++n) retry += Address(n) + "\n";
  EXPECT_EQ(site.ReadFile("out/retry.txt"), retry);

  // No run disturbed another: each simulator saw exactly one connection with
  // its own clock job, and each run's output shows that terminal's clock.
  for (int n = 1; n <= kAnswering; ++n) {
    TermSim& sim = *sims[static_cast<size_t>(n - 1)];
    EXPECT_EQ(sim.Connections(1), 1) << n;
    std::vector<std::string> commands = sim.Commands();
    ASSERT_EQ(commands.size(), 3u) << n;
    EXPECT_TRUE(commands[0].starts_with("USER ZEITSYN")) << commands[0];
    EXPECT_EQ(commands[1], "PASS " + commands[0].substr(5));
    EXPECT_EQ(commands[2], "GETTIME");
    EXPECT_EQ(site.ReadFile("out/" + Address(n) + ".out"),
              "DatumUhrzeit=" + ClockText(n).substr(2) + ", Datumsformat=1, Funkuhrstatus=-\n");
    RowState row = RequireStatus(rig, Address(n));
    EXPECT_EQ(row.TrmDbe, "tester") << n;
    EXPECT_EQ(row.TrmDtp, 21) << n;
    EXPECT_EQ(row.TrmDac, 0) << n;
  }
  for (int n = kAnswering + 1; n < kTerminals; ++n) {
    RowState row = RequireStatus(rig, Address(n));
    EXPECT_EQ(row.TrmDst, 10053) << n;
    EXPECT_EQ(row.TrmDac, 0) << n;
  }
  EXPECT_EQ(silent.Connections(1), 1);
  EXPECT_EQ(RequireStatus(rig, "localhost").TrmDbe, "");
  EXPECT_EQ(Count(site.Log(), "****** Start Kelvara.exe"), static_cast<size_t>(kTerminals));
}

TEST(Fleet, TerminalsFromAFileAndTheCommandLineOnePlainLineEach) {
  TestSite site;
  OdbcRig rig(site);
  std::vector<std::unique_ptr<TermSim>> sims;
  for (int n = 61; n <= 63; ++n) {
    rig.AddTerminal(Address(n));
    sims.push_back(std::make_unique<TermSim>(Address(n)));
    ASSERT_TRUE(sims.back()->Start());
  }
  // Comments, blank lines, blanks around names, CR LF; a name given twice
  // runs once.
  site.WriteFile("terminals.txt", "# first floor\r\n" + Address(61) + "\r\n\r\n  " + Address(62) + "  \n" +
                                      Address(61) + "\n");
  ProcessResult r = RunFleet(site, {"--file", site.Path("terminals.txt"), "--plain", "tester",
                                    "20", "*NOW", "", "*NONE", Address(63), Address(62)});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  static const std::regex ok(R"(^127\.0\.13\.6[123]  ok +0 +[0-9]+\.[0-9] s$)");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::regex_match(lines[i], ok)) << lines[i];
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(3 runs in [0-9]+\.[0-9] s: 3 ok, 0 failed, 0 timed-out, 0 interrupted, 0 not-started, 0 skipped\.)"))) << lines[4];
  // By default the outputs are kept in a new directory of the working
  // directory, with an empty retry list.
  const std::regex kept("Outputs of each run: (" + Quoted(site.cwd()) +
                        "/kelvara-fleet-[0-9]{8}-[0-9]{6})/");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[6], m, kept)) << lines[6];
  const std::string dir = m[1];
  EXPECT_EQ(lines[5], "Retry list: " + dir + "/retry.txt (0 terminals)");
  EXPECT_EQ(ReadPath(dir + "/retry.txt"), "");
  EXPECT_TRUE(fs::exists(dir + "/" + Address(62) + ".out"));
  for (auto& sim : sims) {
    EXPECT_EQ(sim->Connections(1), 1);
    EXPECT_EQ(sim->Commands().size(), 3u);
    EXPECT_TRUE(sim->Commands().back().starts_with("SETTIME ")) << sim->Commands().back();
  }
}

TEST(Fleet, CommandLinesThatRunNothing) {
  TestSite site;
  OdbcRig rig(site);
  rig.AddTerminal(Address(65));
  const std::vector<std::string> job{"tester", "21", "", "", "*NONE"};
  // Lists that are not text: a NUL cuts a name in two, UTF-16 puts one in
  // every other byte.
  auto utf16 = [](const std::string& text, bool big_endian) {
    std::string out;
    for (char c : text) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string names = Address(65) + "\n" + Address(66) + "\n";
  site.WriteFile("nul.txt", "# list\n" + Address(65) + "\n" + Address(66) + std::string(1, '\0') + "7\n");
  site.WriteFile("utf16le.txt", "\xFF\xFE" + utf16(names, false));
  site.WriteFile("utf16be.txt", "\xFE\xFF" + utf16(names, true));
  site.WriteFile("utf16-unmarked.txt", utf16(names, false));
  auto list = [&](const std::string& file) { return "the terminal list " + site.Path(file) + ", line "; };
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> terminals;
    std::string message;
  };
  const Case cases[] = {
      {{}, {}, "no terminals: give --all, --file FILE, --retry-from JSON or names"},
      {{"--output-dir", "o", "--discard-output"}, {Address(65)},
       "--discard-output and --output-dir exclude each other"},
      {{"--retry-from", site.Path("nul.txt")}, {}, "the JSON file " + site.Path("nul.txt") + ", line 1: not a JSON object"},
      {{"--retry-from", site.Path("missing.json")}, {}, "cannot read the JSON file"},
      {{"--parallel", "0"}, {Address(65)}, "--parallel takes a number from 1 to 256"},
      {{"--time-limit", "soon"}, {Address(65)}, "--time-limit takes whole seconds"},
      {{"--frobnicate"}, {Address(65)}, "unknown option --frobnicate"},
      {{"--kelvara", site.Path("missing")}, {Address(65)}, "cannot run " + site.Path("missing")},
      {{"--all", "--match", "10.*"}, {}, "no terminal to run the job on"},
      {{"--file", site.Path("missing.txt")}, {}, "cannot read the terminal list"},
      {{"--file", site.Path("nul.txt")}, {}, list("nul.txt") + "3: a NUL byte"},
      {{"--file", site.Path("utf16le.txt")}, {}, list("utf16le.txt") + "1: UTF-16 text"},
      {{"--file", site.Path("utf16be.txt")}, {}, list("utf16be.txt") + "1: UTF-16 text"},
      {{"--file", site.Path("utf16-unmarked.txt")}, {Address(65)},
       list("utf16-unmarked.txt") + "1: a NUL byte"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), job.begin(), job.end());
    args.insert(args.end(), c.terminals.begin(), c.terminals.end());
    ProcessResult r = RunFleet(site, args);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find("kelvara-fleet: " + c.message), std::string::npos) << r.err;
  }
  // --all on a site whose settings file is gone: the cause in a run's words.
  TestSite bare;
  ProcessResult all = RunFleet(bare, {"--all", "tester", "21", "", "", "*NONE"});
  EXPECT_EQ(all.exit_status, 2);
  EXPECT_NE(all.err.find("kelvara-fleet: cannot connect to the database: settings: " +
                         bare.Path("Files/Quorivant.Ini") + " is missing"),
            std::string::npos)
      << all.err;
  // Too few job arguments.
  ProcessResult r = RunFleet(site, {"tester", "21", "", Address(65)});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("the job needs User Typ Profil QuellDatei Schema"), std::string::npos);
  EXPECT_EQ(site.Log(), "");
  // Nothing ran, so no directory for the runs' outputs was made.
  for (const auto& e : fs::directory_iterator(site.cwd()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kelvara-fleet-")) << e.path();
}

TEST(Fleet, ARunThatIgnoresTheTimeLimitIsKilledAfterTheGracePeriod) {
  TestSite site;
  // A stand-in for a run that does not end on SIGTERM.
  site.WriteFile("stubborn.sh", "#!/bin/sh\ntrap '' TERM\nexec sleep 30\n");
  ASSERT_EQ(RunProcess({"/bin/chmod", "+x", site.Path("stubborn.sh")}, "").exit_status, 0);
  ProcessResult r = RunFleet(site, {"--kelvara", site.Path("stubborn.sh"), "--time-limit", "1",
                                    "--grace", "1", "--json", site.Path("r.json"), "tester",
                                    "21", "", "", "*NONE", Address(66)});
  EXPECT_EQ(r.exit_status, 1);
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  auto& o = json[Address(66)];
  EXPECT_EQ(o["result"], "137");
  EXPECT_EQ(o["state"], "timed-out");
  double seconds = std::stod(o["seconds"]);
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 4.0);
  EXPECT_NE(r.out.find("137  time limit reached: killed (SIGKILL)"), std::string::npos) << r.out;
}

TEST(Fleet, CtrlCStopsStartingForwardsToTheRunningAndSummarises) {
  // Six terminals that never greet, two at a time, no time limit: the runs
  // wait until Ctrl+C.
  TestSite site;
  OdbcRig rig(site);
  std::vector<std::unique_ptr<TermSim>> sims;
  std::vector<std::string> args{"--parallel", "2", "--time-limit", "0", "--json",
                                site.Path("r.json"), "tester", "21", "", "", "*NONE"};
  for (int n = 71; n <= 76; ++n) {
    rig.AddTerminal(Address(n));
    sims.push_back(std::make_unique<TermSim>(Address(n), std::vector<std::string>{"--no-greeting"}));
    ASSERT_TRUE(sims.back()->Start());
    args.push_back(Address(n));
  }
  args.insert(args.begin(), KELVARA_FLEET_BIN);
  PtyProcess fleet(args, site.cwd(), site.env(), /*stdout_on_tty=*/true, /*stderr_on_tty=*/false);
  ASSERT_TRUE(fleet.started());
  // The live table shows both runs with the progress of their status rows.
  ASSERT_TRUE(fleet.WaitForTty("-- 0/6 done, 0 ok, 0 failed, 2 running", 10000)) << fleet.tty();
  ASSERT_TRUE(fleet.WaitForTty(Address(72) + "  running       0 %", 10000)) << fleet.tty();
  fleet.Type("\x03");
  ProcessResult r = fleet.Finish(20000);
  EXPECT_EQ(r.exit_status, 130) << fleet.tty();

  const std::string& tty = fleet.tty();
  EXPECT_NE(tty.find(Address(71) + "  interrupted    130"), std::string::npos) << tty;
  EXPECT_NE(tty.find(Address(72) + "  interrupted    130"), std::string::npos) << tty;
  // Each run counted once, in its final state; the retry list holds every
  // terminal, the interrupted and the skipped ones.
  const std::string a71 = Quoted(Address(71));
  const std::string a72 = Quoted(Address(72));
  std::smatch m;
  EXPECT_TRUE(std::regex_search(
      tty, m,
      std::regex("\nStopped by SIGINT\\.\n"
                 R"(6 runs in [0-9]+\.[0-9] s: 0 ok, 0 failed, 0 timed-out, 2 interrupted, 0 not-started, 4 skipped\.\n)"
                 "Not ok:\n"
                 "  " + a71 + R"(  interrupted    130  stopped: [a-z0-9 ]+: interrupted by SIGINT \(Ctrl\+C\)\n)"
                 "  " + a72 + R"(  interrupted    130  stopped: [a-z0-9 ]+: interrupted by SIGINT \(Ctrl\+C\)\n)"
                 R"(Retry list: ([^\n]*)/retry\.txt \(6 terminals\)\n)"
                 "Outputs of each run: [^\n]*/\n$")))
      << tty;
  std::string retry;
  for (int n = 71; n <= 76; ++n) retry += Address(n) + "\n";
  EXPECT_EQ(ReadPath(m[1].str() + "/retry.txt"), retry);
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  ASSERT_EQ(json.size(), 6u);
  for (int n = 71; n <= 76; ++n) {
    auto& o = json[Address(n)];
    EXPECT_EQ(o["state"], n <= 72 ? "interrupted" : "skipped") << n;
    EXPECT_EQ(o["result"], n <= 72 ? "130" : "null") << n;
    // Only the two running runs ever reached their terminals.
    EXPECT_EQ(sims[static_cast<size_t>(n - 71)]->Connections(n <= 72 ? 1 : 0), n <= 72 ? 1 : 0)
        << n;
  }
}

// The fleet's kill path: a run that does not end within the grace period
// after Ctrl+C is killed.  Here its kelvara is held (SIGSTOP) while its
// archiver packs, so it can neither end nor heed the signal.  The archiver
// dies with it and never writes its package, and the fleet writes the row's
// end as the run would on a stop: no row stays marked active.
TEST(Fleet, ARunKilledWhilePackagingLeavesNoArchiverNoPackageAndNoActiveRow) {
  TestSite site;
  OdbcRig rig(site);
  const std::string terminal = EdgeAddress(1);
  rig.AddTerminal(terminal);
  TermSim sim(terminal);
  ASSERT_TRUE(sim.Start()) << sim.Output();
  site.WriteFile("zusatzmodule/welcomeboard/WBoard.exc", "MZ-board");
  DownloadEntry entry;
  entry.name = "Empfang";
  entry.typ = 5;
  entry.terminal = terminal;
  entry.from = rig.Day(1);
  entry.to = rig.Day(3);
  rig.AddDownload(entry);
  site.SetSlowArchiver(4000);
  ChildProcess fleet({KELVARA_FLEET_BIN, "--time-limit", "0", "--grace", "1", "--json",
                      site.Path("r.json"), "tester", "5", "Empfang",
                      "..\\..\\zusatzmodule\\welcomeboard\\WBoard.exc", "*NONE", terminal},
                     site.cwd(), site.env());
  pid_t archiver = 0;
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream(site.Path("bin/zip.pid")) >> archiver;
    return archiver > 0;
  }, 20s));
  const auto archiving = std::chrono::steady_clock::now();
  const pid_t run = ParentOf(archiver);
  ASSERT_GT(run, 1);
  ASSERT_EQ(kill(run, SIGSTOP), 0);
  fleet.Signal(SIGINT);
  std::optional<ProcessResult> r = fleet.Wait(20000);
  kill(run, SIGKILL);  // in case the fleet did not
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 130) << r->out << r->err;
  EXPECT_EQ(r->err, "");
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  EXPECT_EQ(json[terminal]["state"], "interrupted");
  EXPECT_EQ(json[terminal]["result"], "137");

  EXPECT_TRUE(WaitFor([&] { return LiveProcessesInGroup(archiver) == 0; }, 5s))
      << "the archiver outlived its killed run";
  std::this_thread::sleep_until(archiving + 4500ms);  // past the archiver's pause
  for (const auto& e : fs::recursive_directory_iterator(site.Path("zusatzmodule/welcomeboard")))
    EXPECT_NE(e.path().extension(), ".prf") << e.path();
  RowState row = RequireStatus(rig, terminal);
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_EQ(row.TrmDst, std::optional<int>(137));
  EXPECT_EQ(row.TrmDtp, 5);
  EXPECT_EQ(row.TrmDbe, "tester");
}

// --output-dir: every name has files of its own, whatever it holds, also
// names that differ only in letter case or in a byte a file name cannot
// hold.  Each run writes its own name; the runs overlap.
TEST(Fleet, OutputDirKeepsEveryNameApart) {
  TestSite site;
  std::string stub = Stub(site, "stub.sh",
                          "printf '%s\\n' \"$2\"\nsleep 0.3\n"
                          "case \"$2\" in *_*) echo 'Ergebnis: 11001' >&2; exit 1;; esac\n");
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"a b", "a%20b"}, {"a_b", "a_b"},        {"a/b", "a%2Fb"},   {"A b", "%41%20b"},
      {"a%20b", "a%2520b"}, {"..", ".."},      {"\xF6" "1", "%F61"}, {"x\\y", "x%5Cy"},
  };
  // From a list file that begins with a UTF-8 byte-order mark.
  std::string list = "\xEF\xBB\xBF";
  for (const auto& c : cases) list += c.name + "\n";
  site.WriteFile("list.txt", list);
  ProcessResult r = RunFleet(site, {"--kelvara", stub, "--file", site.Path("list.txt"),
                                    "--output-dir", site.Path("out"), "--json", site.Path("r.json"),
                                    "tester", "21", "", "", "*NONE"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  EXPECT_EQ(json.size(), std::size(cases));
  Strings expected{"retry.txt"}, files;
  for (const auto& c : cases) {
    EXPECT_EQ(site.ReadFile("out/" + c.file + ".out"), c.name + "\n") << c.file;
    bool fails = c.name.find('_') != std::string::npos;
    EXPECT_EQ(json[c.name]["result"], fails ? "11001" : "0") << c.name;
    expected.push_back(c.file + ".err");
    expected.push_back(c.file + ".out");
  }
  for (const auto& e : fs::directory_iterator(site.Path("out")))
    files.push_back(e.path().filename().string());
  std::sort(expected.begin(), expected.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
}

// A JSON file or a standard output that takes nothing (/dev/full): the
// runs go on, the failure is said once on standard error, and the exit
// status is 3.
TEST(Fleet, OutputsThatCannotBeWrittenAreReportedAndFailTheExit) {
  TestSite site;
  std::string stub = Stub(site, "ok.sh", "exit 0\n");
  const struct {
    std::string redirect;  // of standard output
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"", {"--json", "/dev/full"}, "cannot write the JSON lines to /dev/full"},
      {" > /dev/full", {}, "cannot write to standard output"},
      {" > /dev/full", {"--json", "-"}, "cannot write the JSON lines to standard output"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\"" + c.redirect,
                                  KELVARA_FLEET_BIN, "--kelvara", stub, "--plain"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    for (const char* arg : {"tester", "21", "", "", "*NONE", "t1", "t2"}) argv.push_back(arg);
    ProcessResult r = RunProcess(argv, site.cwd(), site.env());
    EXPECT_EQ(r.exit_status, 3) << c.message << "\n" << r.err;
    EXPECT_EQ(Count(r.err, "kelvara-fleet: " + c.message + ": No space left on device\n"), 1u)
        << r.err;
    if (c.redirect.empty()) {
      EXPECT_NE(r.out.find(": 2 ok, 0 failed, 0 timed-out,"), std::string::npos) << r.out;
    }
  }
}

// A reader that stops reading early (head) ends the display, not the job:
// every terminal still runs, and the JSON lines are complete.
TEST(Fleet, PipedIntoHeadEveryTerminalStillRuns) {
  TestSite site;
  OdbcRig rig(site);
  std::vector<std::unique_ptr<TermSim>> sims;
  std::vector<std::string> argv{"/bin/sh", "-c",
                                "{ \"$0\" \"$@\"; echo $? > " + site.Path("status") + "; } | head -1",
                                KELVARA_FLEET_BIN, "--parallel", "1", "--plain", "--json",
                                site.Path("r.json"), "tester", "21", "", "", "*NONE"};
  for (int n = 11; n <= 16; ++n) {
    rig.AddTerminal(EdgeAddress(n));
    sims.push_back(std::make_unique<TermSim>(EdgeAddress(n)));
    ASSERT_TRUE(sims.back()->Start());
    argv.push_back(EdgeAddress(n));
  }
  ProcessResult r = RunProcess(argv, site.cwd(), site.env());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(site.ReadFile("status"), "0\n");
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  EXPECT_EQ(json.size(), 6u);
  for (int n = 11; n <= 16; ++n) {
    EXPECT_EQ(json[EdgeAddress(n)]["state"], "ok") << n;
    EXPECT_EQ(sims[static_cast<size_t>(n - 11)]->Connections(1), 1) << n;
    EXPECT_EQ(RequireStatus(rig, EdgeAddress(n)).TrmDac, 0) << n;
  }
}

// Standard output a pipe that is full and not read: the fleet still reaps
// the run that ends and cuts off the one over its time limit; what it
// shows comes out in order once the pipe is read.
TEST(Fleet, ABlockedOutputHoldsNeitherReapingNorTheTimeLimit) {
  TestSite site;
  OdbcRig rig(site);
  const std::string refused = EdgeAddress(21), silent = EdgeAddress(22);
  rig.AddTerminal(refused);
  rig.AddTerminal(silent);
  TermSim sim(silent, {"--no-greeting"});
  ASSERT_TRUE(sim.Start());
  const std::string fifo = site.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  size_t filled = 0;
  const std::string page(4096, '#');
  for (size_t size : {page.size(), size_t{1}}) {
    ssize_t n;
    while ((n = write(writer, page.data(), size)) > 0) filled += static_cast<size_t>(n);
  }
  close(writer);
  ChildProcess fleet({"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + fifo, KELVARA_FLEET_BIN,
                      "--parallel", "2", "--time-limit", "1", "--grace", "1", "--plain", "--json",
                      site.Path("r.json"), "tester", "21", "", "", "*NONE", refused, silent},
                     site.cwd(), site.env());
  bool both_ended = WaitFor([&] { return Count(site.ReadFile("r.json"), "\n") == 2; }, 10s);
  EXPECT_TRUE(both_ended) << site.ReadFile("r.json");
  if (both_ended) {
    auto json = JsonByTerminal(site.ReadFile("r.json"));
    EXPECT_EQ(json[refused]["state"], "failed");
    EXPECT_EQ(json[silent]["state"], "timed-out");
    EXPECT_LT(std::stod(json[silent]["seconds"]), 3.0);
  }
  // Now the pipe is read.
  std::string shown;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) shown.append(buffer, static_cast<size_t>(n));
  }
  close(reader);
  std::optional<ProcessResult> r = fleet.Wait(5000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 1) << r->err;
  ASSERT_GE(shown.size(), filled);
  std::vector<std::string> lines = Lines(shown.substr(filled));
  ASSERT_EQ(lines.size(), 9u) << shown.substr(filled);
  EXPECT_TRUE(lines[0].starts_with(refused + "  failed")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(silent + "  timed-out")) << lines[1];
  EXPECT_TRUE(lines[3].starts_with("2 runs in ")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(": 0 ok, 1 failed, 1 timed-out, 0 interrupted, 0 not-started, 0 skipped."))
      << lines[3];
}

// Control bytes in a terminal's name (here: retitle the window, clear the
// screen) reach a terminal escaped, in the live table, the lines and the
// summary; a pipe gets the name's bytes as they are.
TEST(Fleet, ControlBytesOfANameReachATerminalEscaped) {
  TestSite site;
  std::string stub = Stub(site, "fails.sh", "sleep 1.5\nexit 1\n");
  const std::string name = "evil\x1b]0;owned\x07\x1b[2J";
  const std::string shown = "evil\\x1b]0;owned\\x07\\x1b[2J";
  std::vector<std::string> args{KELVARA_FLEET_BIN, "--kelvara", stub, "tester", "21", "", "",
                                "*NONE", name};
  PtyProcess tty(args, site.cwd(), site.env(), /*stdout_on_tty=*/true, /*stderr_on_tty=*/false);
  ASSERT_TRUE(tty.started());
  ProcessResult r = tty.Finish(10000);
  EXPECT_EQ(r.exit_status, 1) << tty.tty();
  const std::string& screen = tty.tty();
  EXPECT_EQ(screen.find("\x1b]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x07'), std::string::npos) << screen;
  EXPECT_NE(screen.find("   " + shown + "  running"), std::string::npos) << screen;
  EXPECT_NE(screen.find(shown + "  failed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  " + shown + "  failed     " + "      1  "), std::string::npos)
      << screen;

  ProcessResult piped = RunFleet(site, std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_TRUE(piped.out.starts_with(name + "  failed")) << piped.out;
}

// The reason of each run: kelvara's failure line without the program's and
// the terminal's names and the result, the last such line when there are
// several; without one, the result's meaning.  The same words in the JSON
// line, the run's line and the summary, whole also on a terminal, where the
// live table cuts its own rows to the width.
TEST(Fleet, ReasonsFromTheFailureLine) {
  TestSite site;
  std::string stub = Stub(site, "said.sh",
                          "d=$(dirname \"$0\")\ncat \"$d/err-$2\" >&2\n"
                          "[ \"$2\" = c11 ] && kill -9 $$\nexit $(cat \"$d/exit-$2\")\n");
  const struct {
    std::string error;  // standard error of the run
    int exit_status;
    int result;
    std::string reason;
  } cases[] = {
      {"kelvara: c1: login: the terminal refused the login: \"530 Login incorrect\" (result 530)\n"
       "Ergebnis: 530\n",
       530 & 0xFF, 530, "login: the terminal refused the login: \"530 Login incorrect\""},
      {"kelvara: c2: command SETTIME: the terminal refused the command: \"501 bad time\" (result 501)\n"
       "Ergebnis: 501\n",
       501 & 0xFF, 501, "command SETTIME: the terminal refused the command: \"501 bad time\""},
      {"kelvara: c3: command QRYACTIVE: no answer from the terminal within 30 s (result 10035)\n"
       "Ergebnis: 10035\n",
       10035 & 0xFF, 10035, "command QRYACTIVE: no answer from the terminal within 30 s"},
      {"kelvara: c4: connect to port 5010: no connection within 30 s (result 10053)\n"
       "Ergebnis: 10053\n",
       10053 & 0xFF, 10053, "connect to port 5010: no connection within 30 s"},
      // Line ends of a Windows build.
      {"kelvara: c5: transfer of app.bin: the terminal closed the connection after 4096 of 10000 "
       "bytes (result 10053)\r\nErgebnis: 10053\r\n",
       10053 & 0xFF, 10053,
       "transfer of app.bin: the terminal closed the connection after 4096 of 10000 bytes"},
      {"kelvara: c6: database: cannot connect to data source \"Kelvara\": [unixODBC][Driver "
       "Manager]Data source name not found and no default driver specified (result -1)\n"
       "Ergebnis: -1\n",
       255, -1,
       "database: cannot connect to data source \"Kelvara\": [unixODBC][Driver Manager]Data "
       "source name not found and no default driver specified"},
      {"usage: kelvara ...\nkelvara: bad argument: type 8 is not a job type (result 1)\n", 1, 1,
       "bad argument: type 8 is not a job type"},
      // No failure line: the result's meaning.
      {"Ergebnis: 530\n", 530 & 0xFF, 530, "the terminal refused the login"},
      {"", 100, 100, "the profile is not in the database's download list"},
      // The last line counts.
      {"kelvara: c10: login: an earlier line (result 530)\nsomething else\n"
       "kelvara: c10: command GETTIME: the terminal refused the command: \"550 no\" (result 550)\n"
       "Ergebnis: 550\n",
       550 & 0xFF, 550, "command GETTIME: the terminal refused the command: \"550 no\""},
      // Killed after its line: the line is not the result's.
      {"kelvara: c11: interrupted by SIGTERM during transfer of app.bin (result 143)\n", 0, 137,
       "killed (SIGKILL): did not end after being interrupted; before that: interrupted by "
       "SIGTERM during transfer of app.bin"},
  };
  std::vector<std::string> args{"--kelvara", stub, "--parallel", "4", "--discard-output", "tester",
                                "21", "", "", "*NONE"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string name = "c" + std::to_string(i + 1);
    site.WriteFile("err-" + name, cases[i].error);
    site.WriteFile("exit-" + name, std::to_string(cases[i].exit_status));
    args.push_back(name);
  }
  std::vector<std::string> plain_args = args;
  plain_args.insert(plain_args.begin(), {"--plain", "--json", site.Path("r.json")});
  ProcessResult r = RunFleet(site, plain_args);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  auto json = JsonByTerminal(site.ReadFile("r.json"));
  std::vector<std::string> lines = Lines(r.out);
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string name = "c" + std::to_string(i + 1);
    EXPECT_EQ(json[name]["result"], std::to_string(cases[i].result)) << name;
    EXPECT_EQ(json[name]["state"], "failed") << name;
    EXPECT_EQ(json[name]["reason"], cases[i].reason) << name;
    EXPECT_EQ(Count(r.out, "  " + cases[i].reason + "\n"), 2u) << name << "\n" << r.out;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(name + " ") && line.ends_with(cases[i].reason);
    })) << name;
  }
  // Nothing kept.
  for (const auto& e : fs::directory_iterator(site.cwd()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kelvara-fleet-")) << e.path();
  EXPECT_EQ(r.out.find("Retry list"), std::string::npos) << r.out;

  args.insert(args.begin(), KELVARA_FLEET_BIN);
  PtyProcess tty(args, site.cwd(), site.env(), /*stdout_on_tty=*/true, /*stderr_on_tty=*/false);
  ASSERT_TRUE(tty.started());
  EXPECT_EQ(tty.Finish(20000).exit_status, 1) << tty.tty();
  for (const auto& c : cases)
    EXPECT_EQ(Count(tty.tty(), "  " + c.reason + "\n"), 2u) << c.reason << "\n" << tty.tty();
}

// Counts of every final state; the outputs kept per terminal by default
// with the run's own log (KELVARA_RUN_LOG) and the retry list, which a
// second fleet takes as --file; --retry-from takes the JSON lines.
TEST(Fleet, CountsRetryListAndRetryFrom) {
  TestSite site;
  std::string stub = Stub(site, "mixed.sh",
                          "[ -n \"$KELVARA_RUN_LOG\" ] && printf 'own line of %s\\n' \"$2\" >> "
                          "\"$KELVARA_RUN_LOG\"\n"
                          "printf 'clock of %s: 12:00 \\366\\n' \"$2\"\n"
                          "case \"$2\" in ok*) exit 0;; slow*) exec sleep 30;; esac\n"
                          "echo \"kelvara: $2: login: the terminal refused the login (result 530)\" >&2\n"
                          "echo 'Ergebnis: 530' >&2\nexit 18\n");
  ProcessResult r = RunFleet(site, {"--kelvara", stub, "--plain", "--time-limit", "1", "--grace",
                                    "1", "--json", site.Path("r.json"), "tester", "21", "", "",
                                    "*NONE", "ok1", "bad1", "#bad2", "slow1", "ok2"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"(\n5 runs in [0-9]+\.[0-9] s: 2 ok, 2 failed, 1 timed-out, 0 interrupted, 0 not-started, 0 skipped\.\n)")))
      << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nOutputs of each run: (" + Quoted(site.cwd()) +
                                                         "/kelvara-fleet-[0-9]{8}-[0-9]{6})/\n$")))
      << r.out;
  const std::string dir = m[1];
  EXPECT_NE(r.out.find("\nRetry list: " + dir +
                       "/retry.txt (2 terminals; 1 name a list line cannot hold, as comments)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadPath(dir + "/retry.txt"),
            "bad1\n# not listed, a list line cannot hold the name: \"#bad2\"\nslow1\n");
  // Per terminal: its console and its own log lines.
  for (const auto& [name, file] : std::map<std::string, std::string>{
           {"ok1", "ok1"}, {"bad1", "bad1"}, {"#bad2", "%23bad2"}, {"slow1", "slow1"}}) {
    EXPECT_EQ(ReadPath(dir + "/" + file + ".out"), "clock of " + name + ": 12:00 \xF6\n");
    EXPECT_EQ(ReadPath(dir + "/" + file + ".log"), "own line of " + name + "\n");
  }
  // The output in the JSON line, its bytes each as \u00XX from 0x7F up.
  std::string json_text = site.ReadFile("r.json");
  EXPECT_NE(json_text.find(R"("output":"clock of ok1: 12:00 \u00f6\u000a")"), std::string::npos)
      << json_text;
  auto json = JsonByTerminal(json_text);
  EXPECT_EQ(json["ok2"]["output"], "clock of ok2: 12:00 \xF6\n");
  EXPECT_EQ(json["bad1"]["reason"], "login: the terminal refused the login");
  EXPECT_EQ(json["slow1"]["state"], "timed-out");

  // The retry list as --file, and the JSON lines with --retry-from: each
  // runs exactly the terminals that did not succeed (one at a time, in the
  // list's order; the JSON lines come in the order the runs ended).
  std::string record = Stub(site, "record.sh", "printf '%s\\n' \"$2\" >> \"$(dirname \"$0\")/ran\"\n");
  for (const auto& [option, file, ran] :
       {std::tuple<std::string, std::string, std::string>{"--file", dir + "/retry.txt", "bad1\nslow1\n"},
        {"--retry-from", site.Path("r.json"), "bad1\n#bad2\nslow1\n"}}) {
    site.WriteFile("ran", "");
    ProcessResult again = RunFleet(site, {"--kelvara", record, "--parallel", "1", "--discard-output",
                                          option, file, "tester", "21", "", "", "*NONE"});
    EXPECT_EQ(again.exit_status, 0) << option << again.err;
    std::vector<std::string> want = Lines(ran), got = Lines(site.ReadFile("ran"));
    if (option == "--retry-from") {
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
    }
    EXPECT_EQ(got, want) << option;
  }
}

}  // namespace
}  // namespace kelvara::testing
