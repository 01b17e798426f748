#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

namespace kelvara::testing {

namespace {

// The refusal every `code` cell sends; no job expects it anywhere.
constexpr int kRefusal = 554;
// What a connection leaves behind after a fault.
enum class Outcome { kOk, kRefused, kTimedOut, kClosed };
// Socket errors a terminal that closes after a partial answer may cause:
// the receive that finds the connection closed (the connect's 10035 stays the
// last error), or a send or receive that meets the reset connection.
const std::set<int> kClosedCodes = {10035, 10053, 10054};

const char* kEndLine = "****** Programm Kelvara.exe beendet ******\n";

std::vector<SweepStep> Login() { return {{"USER Supervisor"}, {"PASS w4k7m213p9dfqe"}}; }

std::vector<SweepStep> Steps(std::vector<SweepStep> job) {
  std::vector<SweepStep> steps = Login();
  steps.insert(steps.end(), job.begin(), job.end());
  return steps;
}

// A download-list entry from today on, for `days` days (open end when 0).
void AddEntry(E2E& e, int typ, const std::string& name, int days,
              const std::string& file_name = "") {
  DownloadEntry entry;
  entry.name = name;
  entry.typ = typ;
  entry.terminal = e.address;
  entry.from = e.rig.Day(0);
  if (days > 0) entry.to = e.rig.Day(days);
  entry.file_name = file_name;
  e.rig.AddDownload(entry);
}

std::vector<SweepJob> MakeJobs() {
  // A logo: profile download and time control.
  const std::vector<SweepStep> logo = Steps({{"DOWNLOADPRF BEGIN TYP=2 "},
                                             {"DOWNLOADPRF END ", 5},
                                             {"TIMECTRL ", 6}});
  std::vector<SweepJob> jobs;
  jobs.push_back({"T1",
                  {Steps({{"DOWNLOADPGM BEGIN \"App.bin\" 1500 /C:"}, {"DOWNLOADPGM END ", 5}})},
                  [](E2E& e) {
                    e.site.WriteFile("pgm/App.bin", SourceBytes("App", 1500));
                    return Strings{"1", "", "..\\..\\pgm\\App.bin"};
                  }});
  jobs.push_back({"T2", {logo}, [](E2E& e) {
                    e.site.WriteFile("zusatzmodule/kundendesign/Logo.bmp", SourceBytes("Logo", 1300));
                    AddEntry(e, 2, "Firma", 3);
                    return Strings{"2", "Firma", "..\\..\\zusatzmodule\\kundendesign\\Logo.bmp"};
                  }});
  // Welcome board whose module the terminal lacks: module query (551),
  // module download, profile download, time control.  A refused query
  // skips the module and goes on with the profile.
  jobs.push_back({"T5",
                  {Steps({{"QRYEXC TYP=5 Willkommen.exc", 6},
                          {"DOWNLOADEXC BEGIN TYP=5 "},
                          {"DOWNLOADEXC END ", 6},
                          {"DOWNLOADPRF BEGIN TYP=5 "},
                          {"DOWNLOADPRF END ", 8},
                          {"TIMECTRL ", 9}})},
                  [](E2E& e) {
                    e.site.WriteFile("zusatzmodule/welcomeboard/Willkommen.exc",
                                     SourceBytes("Willkommen", 1300));
                    AddEntry(e, 5, "Empfang", 3);
                    return Strings{"5", "Empfang",
                                   "..\\..\\zusatzmodule\\welcomeboard\\Willkommen.exc"};
                  }});
  // Ticker whose module the terminal holds.
  jobs.push_back({"T7",
                  {Steps({{"QRYEXC TYP=7 Ticker.exc", 4},
                          {"DOWNLOADPRF BEGIN TYP=7 "},
                          {"DOWNLOADPRF END ", 6},
                          {"TIMECTRL ", 7}})},
                  [](E2E& e) {
                    e.site.WriteFile("zusatzmodule/ticker/Ticker.exc", SourceBytes("Ticker", 900));
                    e.sim.PutFile("exc/Ticker.exc", "held");
                    AddEntry(e, 7, "Laufband", 3);
                    return Strings{"7", "Laufband", "..\\..\\zusatzmodule\\ticker\\Ticker.exc"};
                  }});
  jobs.push_back({"T20", {Steps({{"SETTIME ", 4}})},
                  [](E2E&) { return Strings{"20", "08122026"}; }});
  jobs.push_back({"T21", {{{"USER ZEITSYN"}, {"PASS ZEITSYN"}, {"GETTIME", 4}}},
                  [](E2E&) { return Strings{"21"}; }});
  jobs.push_back({"T30", {Steps({{"QRYACTIVE", 4, true}})},
                  [](E2E&) { return Strings{"30"}; }});
  jobs.push_back({"T40", {Steps({{"UPDSYSDB ", 4}})},
                  [](E2E&) { return Strings{"40", "DATA:INT x=1"}; }});
  // Two designs, each on its own connection: a logo, then an internal
  // presentation whose module the terminal holds.
  jobs.push_back({"T50",
                  {logo, Steps({{"QRYEXC TYP=3 Internmodul.exc", 4}, {"TIMECTRL ", 5}})},
                  [](E2E& e) {
                    e.site.WriteFile("zusatzmodule/kundendesign/Logo.bmp", SourceBytes("Logo", 1300));
                    e.site.WriteFile("zusatzmodule/internepraesentationen/Internmodul.exc",
                                     SourceBytes("Intern", 700));
                    e.sim.PutFile("exc/Internmodul.exc", "held");
                    AddEntry(e, 2, "Firmenlogo", 0, "D-Logo");
                    e.rig.AddTerminalFile("D-Logo", 2, "Logo");
                    AddEntry(e, 3, "Intern", 0, "D-Intern");
                    e.rig.AddTerminalFile("D-Intern", 3, "Internmodul");
                    return Strings{"50"};
                  }});
  jobs.push_back({"T902", {Steps({{"DELETEPRF ", 4}})},
                  [](E2E&) { return Strings{"902", "LOGO"}; }});
  return jobs;
}

struct Expected {
  Strings commands;  // how each command begins
  Outcome outcome = Outcome::kOk;
};

// What one connection gives with the fault at `step`.
Expected ExpectConnection(const std::vector<SweepStep>& steps, Fault fault, int step) {
  const int n = static_cast<int>(steps.size());
  auto first = [&](int count) {
    Strings commands;
    for (int i = 0; i < count; ++i) commands.push_back(steps[i].command);
    return commands;
  };
  const Expected all{first(n), Outcome::kOk};
  if (step > n) return all;  // the connection never reaches the step
  switch (fault) {
    case Fault::kDrip:
    case Fault::kSplit:
    case Fault::kOversize:
      return all;
    case Fault::kCode: {
      Expected e{first(step), Outcome::kRefused};
      if (step >= 1 && steps[step - 1].resume > 0)
        for (int i = steps[step - 1].resume - 1; i < n; ++i) e.commands.push_back(steps[i].command);
      return e;
    }
    case Fault::kSilence:
      return {first(step), Outcome::kTimedOut};
    case Fault::kClose:
      return {first(step), Outcome::kTimedOut};  // no bytes: as silence, at once
    case Fault::kClose3:
      // The code arrives, then the connection ends: a right answer to the
      // last command ends the job in success, anything else fails on the
      // next send or receive.
      if (step == n && !steps[step - 1].report) return all;
      return {first(step), Outcome::kClosed};
  }
  return all;
}

// The run's full result: "Ergebnis: N" on standard error, else the status
// (on Windows always the status).
int FullResult(const ProcessResult& r) {
  if (r.err.starts_with("Ergebnis: ")) return std::stoi(r.err.substr(10));
  return r.exit_status;
}

// The console split at each connection's "Start Socket" line.
Strings ConnectionTraces(const std::string& console) {
  Strings parts;
  const std::string mark = "Start Socket\n\n";
  size_t pos = console.find(mark);
  while (pos != std::string::npos) {
    size_t next = console.find(mark, pos + mark.size());
    parts.push_back(console.substr(pos, next == std::string::npos ? next : next - pos));
    pos = next;
  }
  return parts;
}

}  // namespace

const std::vector<SweepJob>& SweepJobs() {
  static const std::vector<SweepJob> jobs = MakeJobs();
  return jobs;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kSilence: return "silence";
    case Fault::kClose: return "close";
    case Fault::kClose3: return "close3";
    case Fault::kCode: return "code";
    case Fault::kDrip: return "drip";
    case Fault::kSplit: return "split";
    case Fault::kOversize: return "oversize";
  }
  return "?";
}

std::string FaultOption(Fault fault, int step) {
  std::string kind;
  switch (fault) {
    case Fault::kSilence: kind = "silence"; break;
    case Fault::kClose: kind = "close"; break;
    case Fault::kClose3: kind = "close:3"; break;
    case Fault::kCode: kind = "code:" + std::to_string(kRefusal); break;
    case Fault::kDrip: kind = "drip:5"; break;
    case Fault::kSplit: kind = "split"; break;
    case Fault::kOversize: kind = "oversize"; break;
  }
  return std::to_string(step) + ":" + kind;
}

std::string CellName(const SweepCell& cell) {
  return SweepJobs()[cell.job].label + "_" + FaultName(cell.fault) + "_step" +
         std::to_string(cell.step);
}

void PrintTo(const SweepCell& cell, std::ostream* os) { *os << CellName(cell); }

std::vector<SweepCell> SweepCells(const std::vector<Fault>& faults, Block net) {
  std::vector<SweepCell> cells;
  const std::vector<SweepJob>& jobs = SweepJobs();
  for (size_t j = 0; j < jobs.size(); ++j) {
    size_t steps = 0;
    for (const auto& connection : jobs[j].connections) steps = std::max(steps, connection.size());
    int n = 0;
    for (Fault fault : faults)
      for (int step = 0; step <= static_cast<int>(steps); ++step)
        cells.push_back({j, fault, step, Address(net, static_cast<int>(j) + 1, ++n)});
  }
  return cells;
}

void RunSweepCell(const SweepCell& cell) {
  const SweepJob& job = SweepJobs()[cell.job];
  E2E e(cell.address, {"--fault", FaultOption(cell.fault, cell.step)});
  Strings args = job.setup(e);
  // A mark the start write must replace and the end of run must clear.
  e.rig.Exec("UPDATE QVS1140TRM SET TrmDac = 7 WHERE TrmNam = '" + cell.address + "'");
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  auto start = std::chrono::steady_clock::now();
  Strings argv{"tester", cell.address};
  argv.insert(argv.end(), args.begin(), args.end());
  while (argv.size() < 5) argv.push_back("");
  argv.push_back("*NONE");
  argv.push_back("/D");
  ProcessResult r = e.site.Run(argv);
  auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string context = "\nconsole:\n" + r.out + r.err + "\nlog:\n" + e.LastRunLog() +
                              "\nterminal:\n" + e.sim.Log();

  // What the terminal must have received, and the first failure.
  Strings expected;
  Outcome outcome = Outcome::kOk;
  int timeouts = 0;
  for (const auto& connection : job.connections) {
    Expected c = ExpectConnection(connection, cell.fault, cell.step);
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    if (outcome == Outcome::kOk) outcome = c.outcome;
    if (cell.fault == Fault::kSilence && c.outcome == Outcome::kTimedOut) ++timeouts;
  }
  // Every connection ended (the terminal read all that was sent), then the
  // commands it received.
  EXPECT_EQ(e.sim.Connections(static_cast<int>(job.connections.size())),
            static_cast<int>(job.connections.size()));
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), expected.size()) << context;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(commands[i].starts_with(expected[i]))
        << "command " << i << ": " << commands[i] << " expected " << expected[i] << context;
  }

  // The result: success only when every answer was right.
  const int result = FullResult(r);
  switch (outcome) {
    case Outcome::kOk: EXPECT_EQ(result, 0) << context; break;
    case Outcome::kRefused: EXPECT_EQ(result, kRefusal) << context; break;
    case Outcome::kTimedOut: EXPECT_EQ(result, 10035) << context; break;
    case Outcome::kClosed: EXPECT_TRUE(kClosedCodes.contains(result)) << result << context; break;
  }
  if (result != 0) {
    EXPECT_EQ(r.exit_status, ExitFor(result));
  }

  // A failed result says on standard error what failed, where and why; a
  // success says nothing.
  if (result == 0) {
    EXPECT_EQ(r.failure, "") << context;
  } else {
    EXPECT_TRUE(r.failure.starts_with("kelvara: " + e.address + ": ")) << r.failure;
    EXPECT_TRUE(r.failure.ends_with(" (result " + std::to_string(result) + ")")) << r.failure;
    // A receive that meets a closed connection has the result of a silent
    // one (10035); the words tell the two apart.
    const char* words = outcome == Outcome::kRefused ? "the terminal refused the "
                        : outcome != Outcome::kTimedOut ? ""
                        : cell.fault == Fault::kSilence
                            ? "no answer from the terminal within 30 s"
                            : "the terminal closed the connection";
    EXPECT_TRUE(r.failure.find(words) != std::string::npos) << r.failure << context;
  }

  // The row tells the same; the active mark is cleared.
  RowState row = e.Status();
  // For a table of the sweep (--gtest_output=xml).
  ::testing::Test::RecordProperty("result", result);
  ::testing::Test::RecordProperty("row", row.TrmDst ? std::to_string(*row.TrmDst) : "NULL");
  if (result != 0) {
    EXPECT_EQ(row.TrmDst, std::optional<int>(result)) << context;
  } else {
    EXPECT_TRUE(!row.TrmDst || *row.TrmDst == 0) << *row.TrmDst << context;
  }
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_TRUE(e.LastRunLog().ends_with(kEndLine)) << context;

  // Nothing is sent on a connection after its failure.
  Strings traces = ConnectionTraces(r.out);
  EXPECT_EQ(traces.size(), job.connections.size()) << context;
  for (const std::string& trace : traces) {
    size_t failure = std::string::npos;
    for (const char* line : {"Read-Error: ", "Write Error: ", "Fehler beim Download: "})
      failure = std::min(failure, trace.find(line));
    if (failure != std::string::npos) {
      EXPECT_EQ(trace.find("An Terminal gesendet: ", failure), std::string::npos) << context;
    }
  }

  // No wait for a time-out but one per silent step.
  EXPECT_LT(elapsed, std::chrono::seconds(25 + 30 * timeouts)) << context;
}

}  // namespace kelvara::testing
