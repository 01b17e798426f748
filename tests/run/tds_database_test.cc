// The database layer's mends through the real FreeTDS ODBC driver against the
// TDS endpoint (support/tds_endpoint.h): connect failures say why and end in
// bounded time, a stalled login ends at the login time-out or sooner at a
// stop, a stalled status write is one bounded failure (HYT00, native error 0),
// and the row count decides "no row" (NOCOUNT counts as written).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "support/tested_build.h"
#include "support/tds_endpoint.h"

namespace kelvara::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Terminal(int host) { return Address(Block::kTdsDatabase, host); }
std::string Server(int host) { return Address(Block::kTdsDatabase, 100 + host); }

constexpr const char* kReads =
    "match SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ\n"
    "columns LizVer varchar(10)\n"
    "row '05.00'\n";

// Adds a key to the DSN's settings file as the program reads it.
void AddIniKey(const TdsDsn& dsn, const std::string& key, const std::string& value) {
  std::FILE* f = std::fopen(dsn.ini_path().c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "90;Kelvara;%s\r\n90;%s;%s\r\n", key.c_str(), key.c_str(),
               BlowfishEncryptHex(value, kIniKey).c_str());
  std::fclose(f);
}

// What each UPDATE the endpoint received is, in order ("start", "status
// <code> <progress>", "end"); other statements as "read".
std::vector<std::string> Writes(const TdsEndpoint& tds) {
  std::vector<std::string> kinds;
  for (const std::string& s : tds.Statements()) {
    if (!s.starts_with("UPDATE VEDIDIVI.QVS1140TRM SET")) continue;
    if (Contains(s, "TrmDac = 1")) {
      kinds.push_back("start");
    } else if (Contains(s, "TrmDst = ")) {
      size_t st = s.find("TrmDst = ") + 9, pg = s.find("TrmDpg = ") + 9;
      kinds.push_back("status " + s.substr(st, s.find(',', st) - st) + " " +
                      s.substr(pg, s.find(' ', pg) - pg));
    } else {
      kinds.push_back("end");
    }
  }
  return kinds;
}

TEST(TdsDatabaseTest, EachConnectFailureSaysWhyInBoundedTime) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  struct Case {
    const char* login;
    bool stopped;  // the endpoint no longer listens: a refused port
    const char* why;
  } cases[] = {
      {"refuse", false, "SQLSTATE 42000, nativer Fehler 18456: [unixODBC][FreeTDS][SQL Server]Login failed for user 'kelvara'."},
      {"close", false, "ODBC-Fehler: SQLSTATE 08001"},
      {"garbage", false, "ODBC-Fehler: SQLSTATE 08001"},
      {"ok", true, "ODBC-Fehler: SQLSTATE 08S01, nativer Fehler 20009: "},
  };
  int host = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.login) + (c.stopped ? " (stopped)" : ""));
    TdsEndpoint tds(Server(host), kReads, c.login);
    ASSERT_TRUE(tds.Start()) << tds.Output();
    E2E e(Terminal(host));
    ++host;
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);
    if (c.stopped) tds.Stop();
    const auto start = Clock::now();
    ProcessResult r = e.Run("21");
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_EQ(r.exit_status, ExitFor(-1));
    EXPECT_EQ(r.out, "Datenbankverbindung fehlgeschlagen, Fehler: -1\n");
    EXPECT_TRUE(r.err.starts_with("ODBC-Fehler: SQLSTATE ")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
    EXPECT_TRUE(r.err.ends_with(" (Verbindung zu " + dsn.dsn() + ")\n" + ResultLine(-1))) << r.err;
    const std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, r.err.substr(0, r.err.find('\n') + 1) +
                                  "DbConnect-Fehler -1   --> Abbruch\n"))
        << log;
    EXPECT_EQ(e.sim.Connections(0), 0);
  }
}

TEST(TdsDatabaseTest, AStalledLoginEndsAtTheLoginTimeOutOrSoonerAtAStop) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  for (bool stopping : {false, true}) {
    SCOPED_TRACE(stopping ? "stopped" : "login time-out");
    const int host = stopping ? 11 : 10;
    const int stop = StopBy(SIGTERM);
    TdsEndpoint tds(Server(host), kReads, "silence");
    ASSERT_TRUE(tds.Start()) << tds.Output();
    E2E e(Terminal(host));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);
    AddIniKey(dsn, "LOGIN_TIMEOUT", "2");
    const auto start = Clock::now();
    std::unique_ptr<ChildProcess> run = e.site.Start({"tester", e.address, "21", "", "", "*NONE"});
    if (stopping) {
      ASSERT_TRUE(tds.WaitForEvent("open", 5000)) << tds.Log();
      std::this_thread::sleep_for(300ms);
      run->Signal(stop);
    }
    std::optional<ProcessResult> r = run->Wait(20000);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r.has_value());
    if (stopping) {
      EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;
      EXPECT_LT(took, 1500ms);
      EXPECT_TRUE(e.LastRunLog().ends_with(
          StopLine(stop)))
          << e.LastRunLog();
    } else {
      EXPECT_EQ(r->exit_status, ExitFor(-1)) << r->out << r->err;
      EXPECT_GE(took, 1500ms);
      EXPECT_LT(took, 8s);
      EXPECT_EQ(r->out, "Datenbankverbindung fehlgeschlagen, Fehler: -1\n");
      EXPECT_TRUE(r->err.starts_with("ODBC-Fehler: SQLSTATE ")) << r->err;
    }
    EXPECT_EQ(e.sim.Connections(0), 0);
  }
}

TEST(TdsDatabaseTest, RowCountDecidesNoRowAndNocountCountsAsWritten) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  struct Case {
    const char* answer;
    std::vector<std::string> writes;
    std::vector<std::string> log_has;
    std::vector<std::string> log_lacks;
  } cases[] = {
      {"nocount", {"start", "end"}, {}, {"Fehler Schreiben", "Endemarke", "ODBC-Fehler"}},
      {"count 0",
       {"start", "end"},
       {"\nFehler Schreiben Qvs1140Trm : 100\n",
        "\nEndemarke: Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: 100\n"},
       {"zweiter Versuch", "ODBC-Fehler"}},
  };
  int host = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TdsEndpoint tds(Server(host), std::string(kReads) + "prefix UPDATE VEDIDIVI.QVS1140TRM SET\n" +
                                      c.answer + "\n");
    ASSERT_TRUE(tds.Start()) << tds.Output();
    E2E e(Terminal(host), {"--clock-text", "-X08122026143005"});
    ++host;
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);
    ProcessResult r = e.Run("21");
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(Writes(tds), c.writes) << tds.Log();
    const std::string log = e.LastRunLog();
    for (const std::string& part : c.log_has) EXPECT_TRUE(Contains(log, part)) << part << log;
    for (const std::string& part : c.log_lacks) EXPECT_FALSE(Contains(log, part)) << part << log;
  }
}

// The program's texts are Windows-1252 bytes; with the DSN's ClientCharset =
// CP1252 FreeTDS turns them into the right letters for the server (the
// endpoint logs what it received as UTF-8).
TEST(TdsDatabaseTest, WindowsLettersReachTheServerAsTheirLetters) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  TdsEndpoint tds(Server(50), std::string(kReads) + "prefix UPDATE VEDIDIVI.QVS1140TRM SET\n"
                                                    "count 1\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  E2E e(Terminal(50), {"--clock-text", "-X08122026143005"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  TdsDsn dsn(e.site, tds);
  // The user and the source name go into the job-start write.  Under Wine
  // the command line reaches a Windows program through the host's locale,
  // which has no letters for 0x80 to 0x9F: there the source name keeps to
  // the letters the command line carries.
  const bool wine = !WindowsBuildUnderTest().empty();
  ProcessResult r = e.site.Run({"J\xFCrgen M\xFC\xDF", e.address, "21", "",
                                wine ? "\xC4.txt" : "\x80\x9F\xC4.txt", "*NONE"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  std::string start;
  for (const std::string& statement : tds.Statements())
    if (Contains(statement, "TrmDac = 1")) start = statement;
  EXPECT_TRUE(Contains(start, "TrmDbe = 'J\xC3\xBCrgen M\xC3\xBC\xC3\x9F'")) << tds.Log();
  EXPECT_TRUE(Contains(start, wine ? "TrmDnm = '\xC3\x84.txt'"
                                   : "TrmDnm = '\xE2\x82\xAC\xC5\xB8\xC3\x84.txt'"))
      << tds.Log();
}

TEST(TdsDatabaseTest, AStalledStatusWriteIsOneBoundedFailureAndAStopCancelsIt) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  const std::string bytes(10 * 1024, 'a');
  // Progress writes (code 0) and the end mark stall until the driver's
  // cancel: the statement time-out of 5 seconds.
  {
    TdsEndpoint tds(Server(30), std::string(kReads) +
                                    "match TrmDst = 0,\nstall\n"
                                    "match TrmDac = 0 \nstall\n"
                                    "prefix UPDATE VEDIDIVI.QVS1140TRM SET\ncount 1\n");
    ASSERT_TRUE(tds.Start()) << tds.Output();
    E2E e(Terminal(30));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);
    e.site.WriteFile("bin/work/Anwendung.exe", bytes);
    const auto start = Clock::now();
    ProcessResult r = e.site.Run({"tester", e.address, "1", "", "Anwendung.exe", "*NONE"});
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(e.sim.Received("pgm", "Anwendung.exe"), bytes);
    // One failed progress write, none after it; the end mark twice.
    std::vector<std::string> writes = Writes(tds);
    ASSERT_GE(writes.size(), 3u) << tds.Log();
    EXPECT_EQ(writes, (std::vector<std::string>{"start", writes[1], "end", "end"})) << tds.Log();
    EXPECT_TRUE(writes[1].starts_with("status 0 ")) << writes[1];
    EXPECT_LT(took, 25s);
    const std::string log = e.LastRunLog();
    EXPECT_EQ(Count(log, "ODBC-Fehler: SQLSTATE HYT00, nativer Fehler 0: "), 3u) << log;
    EXPECT_TRUE(Contains(log, "\nEndemarke: Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: -1\n"))
        << log;
    EXPECT_TRUE(log.ends_with("Endemarke: zweiter Versuch fehlgeschlagen, Error: -1\n")) << log;
  }
  // A stop during the stalled progress write: the driver cancels it, and the
  // row still gets the stop's code and its end mark.
  {
    TdsEndpoint tds(Server(31), std::string(kReads) +
                                    "match TrmDst = 0,\nonce\nstall\n"
                                    "prefix UPDATE VEDIDIVI.QVS1140TRM SET\ncount 1\n");
    ASSERT_TRUE(tds.Start()) << tds.Output();
    E2E e(Terminal(31));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);
    e.site.WriteFile("bin/work/Anwendung.exe", bytes);
    std::unique_ptr<ChildProcess> run =
        e.site.Start({"tester", e.address, "1", "", "Anwendung.exe", "*NONE"});
    ASSERT_TRUE(tds.WaitForEvent(": stall", 10000)) << tds.Log();
    std::this_thread::sleep_for(200ms);
    const int stop = StopBy(SIGTERM);
    const auto stopped = Clock::now();
    run->Signal(stop);
    std::optional<ProcessResult> r = run->Wait(10000);
    ASSERT_TRUE(r.has_value());
    EXPECT_LT(Clock::now() - stopped, 2s);
    EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;
    std::vector<std::string> writes = Writes(tds);
    ASSERT_EQ(writes.size(), 4u) << tds.Log();
    EXPECT_EQ(writes[3], "end");
    EXPECT_TRUE(writes[2].starts_with("status " + std::to_string(128 + stop) + " ")) << writes[2];
    EXPECT_TRUE(Contains(tds.Log(), "[attention]")) << tds.Log();
    EXPECT_TRUE(e.LastRunLog().ends_with(
        StopLine(stop)))
        << e.LastRunLog();
  }
}

// Type 50 with two designs through FreeTDS: the list (CHAR columns, so the
// names come blank-padded) is read whole before the first design, by a plain
// batch (no server cursor), and each design's statements follow in order.
TEST(TdsDatabaseTest, TypeFiftyReadsItsListBeforeTheFirstDesignWithoutAServerCursor) {
  if (TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  E2E e(Terminal(40));
  const std::string today = e.rig.DayDigits(0);
  const std::string dotted = today.substr(0, 2) + "." + today.substr(2, 2) + "." + today.substr(4);
  TdsEndpoint tds(Server(40),
                  std::string(kReads) +
                      "match FROM  VEDIDIVI.G2006DatDnlLst, VEDIDIVI.O2006TrmDatei\n"
                      "columns DdlTyp smallint DdlNam char(20) TrdTxt char(20) DdlDnm varchar(20) "
                      "DdlDtb varchar(20)\n"
                      "row 2 'Firmenlogo' 'Logo' 'D1' NULL\n"
                      "row 5 'Empfang' 'Willkommen' 'D2' NULL\n"
                      "match CONVERT(char(10), DdlDtv, 104)\n"
                      "columns A char(10) B char(10) C char(8) D char(8) E int F int\n"
                      "row '" + dotted + "' NULL '08:00:00' '18:00:00' NULL 1\n"
                      "match dateadd(day,-1,getdate())\n"
                      "columns A char(10) B int\n"
                      "match FROM  VEDIDIVI.G2006TxtDnlLst\n"
                      "columns TxtLfd int TxtTxt varchar(50) TxtAus varchar(10)\n"
                      "row 1 'Hallo' 'center'\n"
                      "prefix UPDATE VEDIDIVI.QVS1140TRM SET\ncount 1\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  TdsDsn dsn(e.site, tds);
  e.site.WriteFile("zusatzmodule/kundendesign/Logo.bmp", SourceBytes("Logo", 300));
  const std::string board = SourceBytes("Willkommen", 400);
  e.site.WriteFile("zusatzmodule/welcomeboard/Willkommen.exc", board);
  ProcessResult r = e.Run("50");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();
  EXPECT_FALSE(e.sim.Received("prf", "Firmenlogo.prf").empty()) << e.sim.Log();
  EXPECT_FALSE(e.sim.Received("prf", "Empfang.prf").empty()) << e.sim.Log();
  EXPECT_EQ(e.sim.Received("exc", "Willkommen.exc"), board);

  std::vector<std::string> statements = tds.Statements();
  size_t list = statements.size(), first = statements.size(), second = statements.size();
  for (size_t i = 0; i < statements.size(); ++i) {
    if (Contains(statements[i], "VEDIDIVI.O2006TrmDatei") && list == statements.size()) list = i;
    if (Contains(statements[i], "WHERE DdlNam = 'Firmenlogo'") && first == statements.size()) first = i;
    if (Contains(statements[i], "WHERE DdlNam = 'Empfang'") && second == statements.size()) second = i;
  }
  EXPECT_LT(list, first) << tds.Log();
  EXPECT_LT(first, second) << tds.Log();
  EXPECT_FALSE(Contains(tds.Log(), "[rpc ")) << tds.Log();
}

}  // namespace
}  // namespace kelvara::testing
