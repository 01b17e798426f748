// The database layer's waits and judgements in runs of the real binary
// against the SQLite rig: a stop signal during a database wait ends the run
// within about a second, failed statements say why (log and standard error,
// standard output unchanged), and type 50 reads its whole design list, with
// its names right-trimmed, before the first design runs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/tested_build.h"

namespace kelvara::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 20s) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A rig whose driver waits two minutes for a locked database (about twice
// its busy time-out): only the stop can end such a wait in time.
OdbcRig::Options LongBusyWait() {
  OdbcRig::Options options;
  options.trace = true;
  options.busy_timeout_ms = 60000;
  return options;
}

constexpr const char* kStartMark = "TrmDpg = 0,   TrmDac = 1  WHERE";

TEST(DatabaseWaitsTest, StopDuringABlockedStatusWriteEndsTheRunWithinASecond) {
  E2E e(Address(Block::kDatabaseWaits, 1), {}, LongBusyWait());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  // Another writer holds the database: reads go on, the job-start mark waits.
  OdbcRig::WriteLock lock = e.rig.HoldWriteLock(0ms, OdbcRig::LockMode::kWriter);
  std::unique_ptr<ChildProcess> run = e.site.Start({"tester", e.address, "30", "", "", "*NONE"});
  ASSERT_TRUE(WaitFor([&] { return Contains(e.rig.SqlTrace(), kStartMark); })) << e.site.Log();
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(run->Wait(0).has_value());

  const int stop = StopBy(SIGTERM);
  const auto stopped = Clock::now();
  run->Signal(stop);
  std::optional<ProcessResult> r = run->Wait(10000);
  const auto took = Clock::now() - stopped;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(r->out, "");

  // The driver of the rig does not end its lock wait on a cancel: the
  // connection is given up, the clean-up's writes fail at once and say so.
  const std::string log = e.LastRunLog();
  const std::string given_up =
      "ODBC-Fehler: SQLSTATE HY008, nativer Fehler 0: nach Signal " + std::to_string(stop) +
      " abgebrochen, der Treiber "
      "antwortet nicht: Verbindung aufgegeben (UPDATE VEDIDIVI.QVS1140TRM SET TrmDtd = '";
  EXPECT_TRUE(Contains(log, "\n" + given_up)) << log;
  EXPECT_TRUE(Contains(r->err, given_up)) << r->err;
  EXPECT_TRUE(Contains(log, "\nEndemarke: Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: -1\n" +
                                StopLine(stop)))
      << log;
  EXPECT_EQ(e.sim.Connections(0), 0);
  lock.Release();
  // Nothing was written: the row still shows the rig's seed.
  EXPECT_EQ(e.Status().TrmDac, 7);
}

TEST(DatabaseWaitsTest, StopDuringTheConnectGivesItUp) {
  E2E e(Address(Block::kDatabaseWaits, 2), {}, LongBusyWait());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  // Under an exclusive lock the connect itself waits.
  OdbcRig::WriteLock lock = e.rig.HoldWriteLock(0ms, OdbcRig::LockMode::kExclusive);
  std::unique_ptr<ChildProcess> run = e.site.Start({"tester", e.address, "30", "", "", "*NONE"});
  ASSERT_TRUE(WaitFor([&] { return Contains(e.site.Log(), "Terminal: " + e.address); }))
      << e.site.Log();
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(run->Wait(0).has_value()) << e.site.Log();

  const int stop = StopBy(SIGTERM);
  const auto stopped = Clock::now();
  run->Signal(stop);
  std::optional<ProcessResult> r = run->Wait(10000);
  const auto took = Clock::now() - stopped;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(r->out, "");
  const std::string given_up =
      "ODBC-Fehler: SQLSTATE HY008, nativer Fehler 0: nach Signal " + std::to_string(stop) +
      " abgebrochen, der Treiber "
      "antwortet nicht: Verbindung aufgegeben (Verbindung zu " + e.rig.dsn() + ")\n";
  // The failure line says what the stop interrupted.
  EXPECT_EQ(r->err, given_up + "kelvara: " + e.address + ": database: interrupted by " +
                        (stop == SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM") + " (result " +
                        std::to_string(128 + stop) + ")\n");
  // No row was marked, so no end mark is due.
  EXPECT_TRUE(e.LastRunLog().ends_with(given_up +
                                       StopLine(stop)))
      << e.LastRunLog();
  EXPECT_EQ(e.sim.Connections(0), 0);
}

TEST(DatabaseWaitsTest, AFailedStatementSaysWhyInTheLogAndOnStandardError) {
  OdbcRig::Options traced;
  traced.trace = true;
  E2E e(Address(Block::kDatabaseWaits, 3), {}, traced);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  e.rig.FailStatement(1);  // the job-start mark
  ProcessResult r = e.Run("30");
  const std::string why =
      "ODBC-Fehler: SQLSTATE HY000, nativer Fehler 9: [SQLite]interrupted (9) (UPDATE "
      "VEDIDIVI.QVS1140TRM SET TrmDtd = '";
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "ODBC")) << r.out;
  EXPECT_TRUE(r.err.starts_with(why)) << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  const std::string log = e.LastRunLog();
  const size_t at = log.find("\n" + why);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("\nFehler Schreiben Qvs1140Trm : 9\n", at), log.find('\n', at + 1)) << log;
}

TEST(DatabaseWaitsTest, TypeFiftyReadsTheWholeListWithTrimmedNamesBeforeTheFirstDesign) {
  OdbcRig::Options traced;
  traced.trace = true;
  E2E e(Address(Block::kDatabaseWaits, 4), {}, traced);
  // Names as a CHAR(n) column gives them, blank-padded.
  const std::string logo = SourceBytes("Logo", 300);
  const std::string board = SourceBytes("Willkommen", 400);
  e.site.WriteFile("zusatzmodule/kundendesign/Logo.bmp", logo);
  e.site.WriteFile("zusatzmodule/welcomeboard/Willkommen.exc", board);
  for (auto [name, typ, module] : {std::tuple{"Firmenlogo   ", 2, "Logo      "},
                                   std::tuple{"Empfang  ", 5, "Willkommen "}}) {
    DownloadEntry entry;
    entry.name = name;
    entry.typ = typ;
    entry.terminal = e.address;
    entry.from = e.rig.Day(0);
    entry.file_name = std::string("D-") + name;
    e.rig.AddDownload(entry);
    e.rig.AddTerminalFile(entry.file_name, typ, module);
  }
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("50");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(e.sim.Received("prf", "Firmenlogo.prf").empty()) << e.sim.Log();
  EXPECT_FALSE(e.sim.Received("prf", "Empfang.prf").empty()) << e.sim.Log();
  EXPECT_EQ(e.sim.Received("exc", "Willkommen.exc"), board);

  // The list is read once, before the first design's own statements; then
  // the designs follow in the list's order.
  const std::string trace = e.rig.SqlTrace();
  const size_t list = trace.find("FROM  VEDIDIVI.G2006DatDnlLst, VEDIDIVI.O2006TrmDatei");
  const size_t first = trace.find("WHERE DdlNam = 'Firmenlogo'");
  const size_t second = trace.find("WHERE DdlNam = 'Empfang'");
  ASSERT_NE(list, std::string::npos) << trace;
  ASSERT_NE(first, std::string::npos) << trace;
  ASSERT_NE(second, std::string::npos) << trace;
  EXPECT_LT(list, first);
  EXPECT_LT(first, second);
  EXPECT_EQ(Count(trace, "VEDIDIVI.O2006TrmDatei"), 1u) << trace;
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
