// kelvara-fleet end to end: the real fleet tool starting the real kelvara
// against simulated terminals on one test site (ODBC rig, simulators on
// the file's own loopback block).  Each terminal's simulator must see exactly its own run, the
// results, lines, summary and JSON lines must match, a run over its time
// limit is cut off (and killed when it ignores SIGTERM), and Ctrl+C on the
// console stops the fleet: no new runs, the running ones get the signal, a
// partial summary, exit 130.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/pty.h"

namespace kelvara::testing {
namespace {

std::string Address(int n) { return testing::Address(Block::kFleet, n); }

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
    if (text.compare(i, 4, "null") == 0) {
      value = "null";
      i += 4;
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
    EXPECT_EQ(object->size(), 5u) << line;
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
  std::string summary =
      "\n50 runs: 44 succeeded, 6 failed.\n"
      "Failed:\n";
  for (int n = kAnswering + 1; n < kTerminals; ++n)
    summary += "  " + Address(n) +
               "  10053  the terminal cannot be reached (connection refused or closed)\n";
  summary += "  " + Address(50) + "    143  time limit reached: interrupted by SIGTERM\n";
  EXPECT_TRUE(r.err.ends_with(summary)) << r.err;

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
    StatusRow row = RequireStatus(rig, Address(n));
    EXPECT_EQ(row.TrmDbe, "tester") << n;
    EXPECT_EQ(row.TrmDtp, 21) << n;
    EXPECT_EQ(row.TrmDac, 0) << n;
  }
  for (int n = kAnswering + 1; n < kTerminals; ++n) {
    StatusRow row = RequireStatus(rig, Address(n));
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
  ASSERT_EQ(lines.size(), 5u) << r.out;
  static const std::regex ok(R"(^127\.0\.13\.6[123]  ok +0 +[0-9]+\.[0-9] s$)");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::regex_match(lines[i], ok)) << lines[i];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "3 runs: 3 succeeded, 0 failed.");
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
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> terminals;
    std::string message;
  };
  const Case cases[] = {
      {{}, {}, "no terminals: give --all, --file FILE or names"},
      {{"--parallel", "0"}, {Address(65)}, "--parallel takes a number from 1 to 256"},
      {{"--time-limit", "soon"}, {Address(65)}, "--time-limit takes whole seconds"},
      {{"--frobnicate"}, {Address(65)}, "unknown option --frobnicate"},
      {{"--kelvara", site.Path("missing")}, {Address(65)}, "cannot run " + site.Path("missing")},
      {{"--all", "--match", "10.*"}, {}, "no terminal to run the job on"},
      {{"--file", site.Path("missing.txt")}, {}, "cannot read the terminal list"},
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
  // Too few job arguments.
  ProcessResult r = RunFleet(site, {"tester", "21", "", Address(65)});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("the job needs User Typ Profil QuellDatei Schema"), std::string::npos);
  EXPECT_EQ(site.Log(), "");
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
  EXPECT_TRUE(tty.ends_with("\nStopped by SIGINT: 2 of 6 runs done, 4 not started.\n"
                            "2 runs: 0 succeeded, 2 failed.\n"
                            "Failed:\n"
                            "  " + Address(71) + "    130  stopped: interrupted by SIGINT (Ctrl+C)\n"
                            "  " + Address(72) + "    130  stopped: interrupted by SIGINT (Ctrl+C)\n"))
      << tty;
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

}  // namespace
}  // namespace kelvara::testing
