// The run sequence, the command exchange and the file transfer end to end:
// the real binary, the terminal simulator on loopback and the ODBC rig.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "terminal/checksum.h"
#include "support/e2e.h"
#include "terminal/crc16.h"

namespace kelvara::testing {
namespace {

// The report text from the simulator ends in "200 END", so the type 30 job finishes after one
// QRYACTIVE that follows the login commands. The row must end with TrmDac 0, TrmDtp 30, TrmDbe
// "tester", a NULL TrmDst and a 14-character TrmDtd.
TEST(RunSequenceTest, SuccessfulJobMarksAndClearsTheRow) {
  E2E e("127.0.1.1", {"--report-text", "120 \"Typ=0\" Zeile 1\\n200 END"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e.sim.Commands(), With(Login(), {"QRYACTIVE"}));
  StatusRow row = e.Status();
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_EQ(row.TrmDtp, 30);
  EXPECT_EQ(row.TrmDbe, "tester");
  EXPECT_FALSE(row.TrmDst.has_value());  // the start write sets NULL
  EXPECT_EQ(row.TrmDtd.size(), 14u);
  std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "\nTerminal: 127.0.1.1\n-->QryActive\n   Terminalantwort:200")) << log;
  EXPECT_TRUE(log.ends_with("****** Programm Kelvara.exe beendet ******\n")) << log;
}

// A greeting code of 220 instead of the expected one stops the run before any command is sent. The
// code itself becomes the exit status and TrmDst, and the console output ends with that cut
// answer.
TEST(RunSequenceTest, WrongGreetingBecomesTheResult) {
  E2E e("127.0.1.2", {"--greeting-code", "220"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("30", "", "", true);
  EXPECT_EQ(r.exit_status, 220);
  EXPECT_TRUE(e.sim.Commands().empty());
  EXPECT_EQ(e.Status().TrmDst, 220);
  EXPECT_EQ(e.Status().TrmDac, 0);
  std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "   Terminalantwort:220")) << log;
  EXPECT_TRUE(Contains(log, "\n   unerwartete Antwort v. Terminal : 220\n")) << log;
  EXPECT_TRUE(r.out.ends_with("220\n")) << r.out;  // the cut last answer
}

// The numeric prefix of the answer is the result when it is a usable code: 550 and 256 stay as
// they are. A non-numeric answer, "000" and an answer starting with a NUL byte all give 99.
TEST(RunSequenceTest, AnswerCodesAndTheExitStatus) {
  struct Case {
    const char* answer;  // the simulator's raw answer to PASS
    int result;
    const char* logged;  // what the answer line of the log shows
  } cases[] = {
      {"550 verweigert\\r\\n", 550, "   Terminalantwort:550 verweigert"},
      {"abc\\r\\n", 99, "   Terminalantwort:abc"},
      {"000 null\\r\\n", 99, "   Terminalantwort:000 null"},
      {"\\0xy\\r\\n", 99, "   Terminalantwort:\n"},
      {"256 x\\r\\n", 256, "   Terminalantwort:256 x"},
  };
  int n = 10;
  for (const Case& c : cases) {
    E2E e("127.0.1." + std::to_string(n++), {"--answer", std::string("PASS=") + c.answer});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("30");
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << c.answer;
    EXPECT_EQ(r.err, ResultLine(c.result));
    EXPECT_EQ(e.Status().TrmDst, c.result) << c.answer;
    std::string log = e.LastRunLog();
    // For the answer starting with NUL, the log line holds nothing after the colon: the
    // expectation ends in a line feed right there.
    EXPECT_TRUE(Contains(log, c.logged)) << log;
    EXPECT_TRUE(Contains(log, "   unerwartete Antwort v. Terminal : " + std::to_string(c.result)))
        << log;
    EXPECT_EQ(e.sim.Commands(), Login()) << c.answer;  // nothing sent after the refusal
  }
}

// Each unknown type still opens the channel once, as Connections(1) shows. It then prints the
// message and exits with 0, not with an error code.
TEST(RunSequenceTest, UnknownTypeOpensTheChannelAndEndsWithZero) {
  for (const char* typ : {"8", "0", "-1", "91"}) {
    E2E e("127.0.1.20");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(typ);
    EXPECT_EQ(r.exit_status, 0) << typ;
    EXPECT_EQ(r.out, "\nunbekanntes Kommando !!!\n");
    EXPECT_EQ(e.sim.Connections(1), 1);
    EXPECT_EQ(e.Status().TrmDac, 0);
  }
}

// With no simulator listening, the connect fails at once with 10053. That code goes to the exit
// status, TrmDst and the log, and TrmDpg stays 0.
TEST(RunSequenceTest, RefusedTerminalTakesTheSocketErrorPathAtOnce) {
  E2E e("127.0.1.21");  // no simulator started: nothing listens
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = e.Run("30", "", "", true);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // A 20-second bound shows the run did not wait for the 30-second receive time-out.
  EXPECT_LT(elapsed, std::chrono::seconds(20));  // no wait for the 30-second time-out
  EXPECT_EQ(r.exit_status, ExitFor(10053));
  EXPECT_EQ(r.err, ResultLine(10053));
  EXPECT_TRUE(Contains(r.out, "Start Socket\n\nSocketOpen-Error: 10053Socket-Error: 10053\n"))
      << r.out;
  StatusRow row = e.Status();
  EXPECT_EQ(row.TrmDst, 10053);
  EXPECT_EQ(row.TrmDpg, 0);
  EXPECT_EQ(row.TrmDac, 0);
  std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "\nSocket-Error : 10053\n****** Programm Kelvara.exe beendet ******"))
      << log;
}

// No simulator or E2E is needed here: the site and the ODBC rig alone run the program with a
// terminal name that cannot resolve. The run arguments are user, terminal, type, two empty values
// and "*NONE".
TEST(RunSequenceTest, UnknownHostTakesTheSocketErrorPath) {
  TestSite site;
  OdbcRig rig(site);
  const std::string name = "no'such-host";  // rejected by the resolver without a query
  rig.AddTerminal(name);
  ProcessResult r = site.Run({"tester", name, "30", "", "", "*NONE"});
  EXPECT_EQ(r.out, "Terminal nicht gefunden!\n");
  EXPECT_EQ(r.err, ResultLine(11001));
  EXPECT_EQ(r.exit_status, ExitFor(11001));
  EXPECT_EQ(rig.ReadStatus(name)->TrmDst, 11001);
  EXPECT_EQ(rig.ReadStatus(name)->TrmDac, 0);
  EXPECT_TRUE(Contains(site.Log(), "\nSocket-Error : 11001\n"));
}

// An empty data version makes the tenant read fail with 100. The run exits with 1 before
// connecting, so Connections(0) is 0, and it still clears the TrmDac mark.
TEST(RunSequenceTest, FailedTenantReadEndsTheRunAndClearsTheMark) {
  OdbcRig::Options no_version;
  no_version.data_version = "";
  E2E e("127.0.1.22", {}, no_version);
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30", "", "", true);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "DbConnect\n"
            "Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: 100\n"
            "Firmenzugeh\xF6rigkeit des Terminals 127.0.1.22 kann nicht ermittelt werden!");
  EXPECT_EQ(e.sim.Connections(0), 0);
  EXPECT_EQ(e.Status().TrmDac, 0);
  EXPECT_TRUE(e.LastRunLog().ends_with(
      "Firmenzugeh\xF6rigkeit des Terminals 127.0.1.22 kann nicht ermittelt werden!\n"
      "Fehler Lesen Qvs1140Trm : 100\n"));
}

// The debug trace shows USER and PASS with asterisks in place of their arguments. The string
// checked below must reach neither the console nor the log file.
TEST(RunSequenceTest, DebugTraceMasksTheLogin) {
  E2E e("127.0.1.23", {"--report-text", "120 \"Typ=0\" ok\\n200 END"});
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
  // Progress steps are 512 bytes for small files and 1536 bytes for the 20480-byte file. 20480 /
  // 1536 gives 13 full steps up to 19968, then the final 20480. Files of 1024 bytes or more print
  // an extra total line.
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
    E2E e("127.0.1." + std::to_string(n++));
    ASSERT_TRUE(e.Start());
    std::string content;
    // The i/255 term shifts the i*7 byte pattern every 255 bytes: i=1 gives 7, i=255 gives
    // (1785+1)&0xFF = 250. Blocks therefore differ, and a misplaced block would change the CRC and
    // checksum.
    for (size_t i = 0; i < c.size; ++i) content += static_cast<char>((i * 7 + i / 255) & 0xFF);
    e.site.WriteFile("pgm/Prog.Bin", content);
    ProcessResult r = e.Run("1", "", "..\\..\\pgm\\Prog.Bin", true);
    EXPECT_EQ(r.exit_status, 0) << c.size << r.out;
    EXPECT_TRUE(Contains(r.out, c.progress)) << r.out;
    std::string checksum = FileChecksum(Env::Default(), e.site.Path("pgm/Prog.Bin"));
    // BEGIN carries the quoted base name, the size and the file checksum after /C:. END carries
    // the CRC-16 of the bytes sent, so both checks cover the same content.
    EXPECT_EQ(e.sim.Commands(),
              With(Login(), {"DOWNLOADPGM BEGIN \"Prog.Bin\" " + std::to_string(c.size) +
                                 " /C:" + checksum,
                             "DOWNLOADPGM END " + Crc16Hex(content)}));
    EXPECT_EQ(e.sim.Received("pgm", "Prog.Bin"), content);
    StatusRow row = e.Status();
    // After a complete transfer the row holds TrmDpg 100 and TrmDst 0.
    EXPECT_EQ(row.TrmDpg, 100);
    EXPECT_EQ(row.TrmDst, 0);
    EXPECT_TRUE(Contains(e.LastRunLog(), "\n   Antwort v. Terminal : 250")) << e.LastRunLog();
  }
}

// The simulator closes after 4096 bytes of a 4 MiB file (4 << 20 = 4194304 bytes), far before the
// end.
TEST(RunSequenceTest, TerminalClosingMidTransfer) {
  E2E e("127.0.1.40", {"--close-during-transfer", "4096"});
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
  // The simulator must not keep the partial file.
  EXPECT_FALSE(e.sim.Exists("pgm/big.bin"));
}

TEST(RunSequenceTest, ActivityReportCollection) {
  // The first answer carries the report from "Typ=; later answers are
  // appended up to "200 END".
  E2E e("127.0.1.42", {"--report-text", "120 Kopf \"Typ=0\" 50% belegt\\n Teil 2\\n Teil 3 200 END rest"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0);
  // The console shows the report from "Typ= up to, but not including, "200 END". The text before
  // "Typ= and after "200 END" is dropped, and each \n comes out as \r\n.
  EXPECT_EQ(r.out, "\"Typ=0\" 50% belegt\r\n Teil 2\r\n Teil 3 ");
  EXPECT_TRUE(Contains(e.LastRunLog(), "\n     \"Typ=0\" 50% belegt\r\n Teil 2\r\n Teil 3 \n"));
}

// Type 31 sends QRYACTIVE with Typ=1. A report that never reaches "200 END" ends in "TimeOut
// Terminal!!!", yet the exit status is still 0.
TEST(RunSequenceTest, ActivityReportThatNeverEnds) {
  E2E e("127.0.1.43", {"--report-never-ends", "--report-text", "120 \"Typ=1\" x"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("31", "", "", true);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(e.sim.Commands(), With(Login(), {"QRYACTIVE Typ=1"}));
  EXPECT_TRUE(Contains(r.out, "TimeOut Terminal!!!\n")) << r.out;
}

TEST(RunSequenceTest, TerminalClosingBeforeTheGreeting) {
  // A closed connection reads as a receive without data: the last error left
  // by the connect (10035) is the result, at once.
  E2E e("127.0.1.44", {"--no-greeting", "--close-after", "0"});
  ASSERT_TRUE(e.Start());
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = e.Run("30");
  // The empty receive ends the run well before the 30-second time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.err, ResultLine(10035));
  EXPECT_EQ(r.exit_status, ExitFor(10035));
  EXPECT_TRUE(Contains(e.LastRunLog(), "\n   Socket-Error Lesen : 10035\n"));
}

}  // namespace
}  // namespace kelvara::testing
