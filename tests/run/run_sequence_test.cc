// The run sequence, the command exchange and the file transfer end to end:
// the real binary, the terminal simulator on loopback and the ODBC rig.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

TEST(RunSequenceTest, SuccessfulJobMarksAndClearsTheRow) {
  E2E e(Address(Block::kRunSequence, 1), {"--report-text", "120 \"Typ=0\" Zeile 1\\n200 END"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e.sim.Commands(), With(Login(), {"QRYACTIVE"}));
  RowState row = e.Status();
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_EQ(row.TrmDtp, 30);
  EXPECT_EQ(row.TrmDbe, "tester");
  EXPECT_FALSE(row.TrmDst.has_value());  // the start write sets NULL
  EXPECT_EQ(row.TrmDtd.size(), 14u);
  std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "\nTerminal: " + e.address + "\n-->QryActive\n   Terminalantwort:200")) << log;
  EXPECT_TRUE(log.ends_with("****** Programm Kelvara.exe beendet ******\n")) << log;
}

// Terminals that answer wrongly, refuse, close or cannot be reached: the
// answer becomes the result, the exit status, the row's status and the log's
// lines, and nothing is sent after it.
const RunCase kFaultCases[] = {
    {.name = "WrongGreeting",
     .host = 2,
     .sim = {"--greeting-code", "220"},
     .debug = true,
     .exit_status = 220,
     .failure = "login: the terminal refused the login: \"220 Kelvara terminal simulator ready\" "
                "(result 220)",
     .out_end = "220\n",  // the cut last answer
     .commands = Strings{},
     .status = 220,
     .log_has = {"   Terminalantwort:220", "\n   unerwartete Antwort v. Terminal : 220\n"}},
    // The simulator's raw answer to PASS.
    {.name = "PassRefused550",
     .host = 10,
     .sim = {"--answer", "PASS=550 verweigert\\r\\n"},
     .exit_status = 38,
     .err = "Ergebnis: 550\n",
     .failure = "login: the terminal refused the login: \"550 verweigert\" (result 550)",
     .commands = Login(),
     .status = 550,
     .log_has = {"   Terminalantwort:550 verweigert", "   unerwartete Antwort v. Terminal : 550"}},
    {.name = "PassAnswerNotANumber",
     .host = 11,
     .sim = {"--answer", "PASS=abc\\r\\n"},
     .exit_status = 99,
     .err = "",
     .failure = "login: the terminal's answer has no answer code: \"abc\" (result 99)",
     .commands = Login(),
     .status = 99,
     .log_has = {"   Terminalantwort:abc", "   unerwartete Antwort v. Terminal : 99"}},
    {.name = "PassAnswerZero",
     .host = 12,
     .sim = {"--answer", "PASS=000 null\\r\\n"},
     .exit_status = 99,
     .err = "",
     .commands = Login(),
     .status = 99,
     .log_has = {"   Terminalantwort:000 null", "   unerwartete Antwort v. Terminal : 99"}},
    {.name = "PassAnswerStartsWithNul",
     .host = 13,
     .sim = {"--answer", "PASS=\\0xy\\r\\n"},
     .exit_status = 99,
     .err = "",
     .commands = Login(),
     .status = 99,
     .log_has = {"   Terminalantwort:\n", "   unerwartete Antwort v. Terminal : 99"}},
    {.name = "PassAnswer256",
     .host = 14,
     .sim = {"--answer", "PASS=256 x\\r\\n"},
     .exit_status = 255,
     .err = "Ergebnis: 256\n",
     .commands = Login(),
     .status = 256,
     .log_has = {"   Terminalantwort:256 x", "   unerwartete Antwort v. Terminal : 256"}},
    // Nothing listens: the socket error path at once, no wait for the
    // 30-second time-out.
    {.name = "RefusedConnection",
     .host = 21,
     .listening = false,
     .debug = true,
     .exit_status = 10053 & 0xFF,
     .err = "Ergebnis: 10053\n",
     .failure = "connect to port 5010: connection refused (result 10053)",
     .out_has = {"Start Socket\n\nSocketOpen-Error: 10053Socket-Error: 10053\n"},
     .status = 10053,
     .progress = 0,
     .log_has = {"\nSocket-Error : 10053\n****** Programm Kelvara.exe beendet ******"},
     .at_once = true},
    // A closed connection reads as a receive without data: the last error
    // left by the connect (10035) is the result, at once.
    {.name = "ClosedBeforeTheGreeting",
     .host = 44,
     .sim = {"--no-greeting", "--close-after", "0"},
     .exit_status = 10035 & 0xFF,
     .err = "Ergebnis: 10035\n",
     .failure = "login: the terminal closed the connection without an answer (result 10035)",
     .log_has = {"\n   Socket-Error Lesen : 10035\n"},
     .at_once = true},
    // A command refused after the login: the step names the command.
    {.name = "ClockCommandRefused",
     .host = 60,
     .sim = {"--answer", "GETTIME=550 keine Uhr\\r\\n"},
     .typ = "21",
     .exit_status = 38,
     .err = "Ergebnis: 550\n",
     .failure = "command GETTIME: the terminal refused the command: \"550 keine Uhr\" (result 550)",
     .status = 550},
};

class TerminalFaultTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(TerminalFaultTest, ResultRowAndLog) {
  RunAndCheck(GetParam(), Address(Block::kRunSequence, GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalFaultTest, ::testing::ValuesIn(kFaultCases), CaseName);

// A type no job has is a bad argument: the run ends before the database
// and the terminal, and the caller (kelvara-fleet, a script) sees a failure.
TEST(RunSequenceTest, UnknownTypeTouchesNeitherTheTerminalNorTheRow) {
  for (const char* typ : {"8", "0", "-1", "91", "21x"}) {
    E2E e(Address(Block::kRunSequence, 20));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(typ);
    EXPECT_EQ(r.exit_status, 1) << typ;
    EXPECT_TRUE(r.out.starts_with("\nunbekanntes Kommando !!!\nAufrufsyntax :\n")) << r.out;
    EXPECT_EQ(r.failure, "kelvara: bad argument: unknown job type \"" + std::string(typ) +
                             "\" (result 1)");
    EXPECT_EQ(e.sim.Connections(0), 0);
    EXPECT_EQ(e.Status().TrmDtd, "") << "the row was written";
  }
}

TEST(RunSequenceTest, UnknownHostTakesTheSocketErrorPath) {
  TestSite site;
  OdbcRig rig(site);
  const std::string name = "no'such-host";  // rejected by the resolver without a query
  rig.AddTerminal(name);
  ProcessResult r = site.Run({"tester", name, "30", "", "", "*NONE"});
  EXPECT_EQ(r.out, "Terminal nicht gefunden!\n");
  EXPECT_EQ(r.err, ResultLine(11001));
  EXPECT_EQ(r.exit_status, ExitFor(11001));
  EXPECT_EQ(RequireStatus(rig, name).TrmDst, 11001);
  EXPECT_EQ(RequireStatus(rig, name).TrmDac, 0);
  EXPECT_TRUE(Contains(site.Log(), "\nSocket-Error : 11001\n"));
}

TEST(RunSequenceTest, FailedTenantReadEndsTheRunAndClearsTheMark) {
  OdbcRig::Options no_version;
  no_version.data_version = "";
  E2E e(Address(Block::kRunSequence, 22), {}, no_version);
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30", "", "", true);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "DbConnect\n"
            "Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: 100\n"
            "Firmenzugeh\xF6rigkeit des Terminals " + e.address + " kann nicht ermittelt werden!");
  EXPECT_EQ(e.sim.Connections(0), 0);
  EXPECT_EQ(e.Status().TrmDac, 0);
  // The log names the table whose read found nothing.
  EXPECT_TRUE(e.LastRunLog().ends_with(
      "Firmenzugeh\xF6rigkeit des Terminals " + e.address + " kann nicht ermittelt werden!\n"
      "Fehler Lesen Qvs110Liz : 100\n"));
  EXPECT_EQ(r.failure, "kelvara: " + e.address +
                           ": product codes: no row of VEDIDIVI.QVS110LIZ matches the product "
                           "codes 1140-001,1140-002,1140-003,1140-004,1140-005,1140-006,1140-007,"
                           "1140-008,1140-009 (PRODUCT_CODES in the settings file) (result 1)");
}

// A terminal the table does not know.  With an older data version the run
// goes on without bookkeeping, as it always did, and says so; with one that
// keeps tenants it cannot read the tenant and ends before the terminal.
TEST(RunSequenceTest, TerminalWithoutARowSaysSo) {
  const std::string warning = ": the terminal has no row in VEDIDIVI.QVS1140TRM (TrmNam); the "
                              "run keeps no status for it\n";
  {
    E2E e(Address(Block::kRunSequence, 61), {"--report-text", "120 \"Typ=0\" ok\\n200 END"});
    e.rig.Exec("DELETE FROM QVS1140TRM");
    ASSERT_TRUE(e.Start());
    ProcessResult r = e.Run("30");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvara: warning: " + e.address + warning);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(e.sim.Connections(1), 1);
  }
  OdbcRig::Options tenants;
  tenants.data_version = "05.10";
  E2E e(Address(Block::kRunSequence, 62), {}, tenants);
  e.rig.Exec("DELETE FROM QVS1140TRM");
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "kelvara: warning: " + e.address + warning);
  EXPECT_EQ(r.failure, "kelvara: " + e.address +
                           ": terminal row: the terminal has no row in VEDIDIVI.QVS1140TRM (TrmNam) "
                           "(result 1)");
  EXPECT_EQ(e.sim.Connections(0), 0);
  EXPECT_TRUE(Contains(e.LastRunLog(), "\nFehler Lesen Qvs1140Trm : 100\n")) << e.LastRunLog();
}

TEST(RunSequenceTest, DebugTraceMasksTheLogin) {
  E2E e(Address(Block::kRunSequence, 23), {"--report-text", "120 \"Typ=0\" ok\\n200 END"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30", "", "", true);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: USER **********\n"
                              "Terminalantwort: 331"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: PASS **********\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: QRYACTIVE\r\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "w4k7m213p9dfqe"));
  EXPECT_FALSE(Contains(e.site.Log(), "w4k7m213p9dfqe"));
  EXPECT_FALSE(Contains(e.site.Log(), "USER"));  // sent commands never reach the log
}

// Type 1 streams the file; the debug console shows the progress steps.
TEST(RunSequenceTest, FileTransferBlocksProgressAndCrc) {
  struct Case {
    size_t size;
    const char* progress;  // the debug console's progress text
  } cases[] = {
      {0, "Von 0 Bytes uebertragen:\n0\n\n"},
      {1000, "Von 1000 Bytes uebertragen:\n512 1000 1000\n\n"},
      {1024, "Von 1024 Bytes uebertragen:\n512 1024 1024\n\n1024\n\n"},
      {20480,
       "Von 20480 Bytes uebertragen:\n1536 3072 4608 6144 7680 9216 10752 12288 13824 15360 "
       "16896 18432 19968 20480\n\n20480\n\n"},
  };
  int n = 30;
  for (const Case& c : cases) {
    E2E e(Address(Block::kRunSequence, n++));
    ASSERT_TRUE(e.Start());
    std::string content = PatternBytes(c.size);
    e.site.WriteFile("pgm/Prog.Bin", content);
    ProcessResult r = e.Run("1", "", "..\\..\\pgm\\Prog.Bin", true);
    EXPECT_EQ(r.exit_status, 0) << c.size << r.out;
    EXPECT_TRUE(Contains(r.out, c.progress)) << r.out;
    EXPECT_EQ(e.sim.Commands(),
              With(Login(), {"DOWNLOADPGM BEGIN \"Prog.Bin\" " + std::to_string(c.size) +
                                 " /C:" + Checksum("Prog.Bin", content),
                             "DOWNLOADPGM END " + CrcHex(content)}));
    EXPECT_EQ(e.sim.Received("pgm", "Prog.Bin"), content);
    RowState row = e.Status();
    EXPECT_EQ(row.TrmDpg, 100);
    EXPECT_EQ(row.TrmDst, 0);
    EXPECT_TRUE(Contains(e.LastRunLog(), "\n   Antwort v. Terminal : 250")) << e.LastRunLog();
  }
}

TEST(RunSequenceTest, TerminalClosingMidTransfer) {
  E2E e(Address(Block::kRunSequence, 40), {"--close-during-transfer", "4096"});
  ASSERT_TRUE(e.Start());
  e.site.WriteFile("pgm/big.bin", std::string(4 << 20, 'x'));
  ProcessResult r = e.Run("1", "", "..\\..\\pgm\\big.bin");
  // The failure shows at a later send (closed connection) or at the receive
  // of the end command's answer.
  std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "   SocketWrite error : ") || Contains(log, "   Socket-Error Lesen : "))
      << log;
  EXPECT_NE(r.exit_status, 0);
  // A Windows Sockets error (100xx): on POSIX in the result line, on
  // Windows the exit code itself.
  if (WindowsBuildUnderTest().empty())
    EXPECT_TRUE(r.err.starts_with("Ergebnis: 100")) << r.err;
  else
    EXPECT_TRUE(r.exit_status >= 10000 && r.exit_status < 10100) << r.exit_status;
  EXPECT_FALSE(e.sim.Exists("pgm/big.bin"));
  // Standard error says which file's transfer broke, or that the answer
  // to its end never came.
  const std::string at = "kelvara: " + e.address + ": ";
  EXPECT_TRUE(r.failure.starts_with(at + "transfer of big.bin: the terminal closed the "
                                         "connection after ") ||
              r.failure.starts_with(at + "transfer of big.bin: the connection broke after ") ||
              r.failure.starts_with(at + "command DOWNLOADPGM: "))
      << r.failure;
}

TEST(RunSequenceTest, ActivityReportCollection) {
  // The first answer carries the report from "Typ=; later answers are
  // appended up to "200 END".
  E2E e(Address(Block::kRunSequence, 42), {"--report-text", "120 Kopf \"Typ=0\" 50% belegt\\n Teil 2\\n Teil 3 200 END rest"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\"Typ=0\" 50% belegt\r\n Teil 2\r\n Teil 3 ");
  EXPECT_TRUE(Contains(e.LastRunLog(), "\n     \"Typ=0\" 50% belegt\r\n Teil 2\r\n Teil 3 \n"));
}

TEST(RunSequenceTest, ActivityReportThatNeverEnds) {
  E2E e(Address(Block::kRunSequence, 43), {"--report-never-ends", "--report-text", "120 \"Typ=1\" x"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("31", "", "", true);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(e.sim.Commands(), With(Login(), {"QRYACTIVE Typ=1"}));
  EXPECT_TRUE(Contains(r.out, "TimeOut Terminal!!!\n")) << r.out;
}

}  // namespace
}  // namespace kelvara::testing
