// Answers framed by their line end: the channel's line receive, the
// exchange with answers that drip, come in pieces or swell to a megabyte,
// and an activity report whose end marker is split over two receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_context.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "terminal/exchange.h"

namespace kelvara {
namespace {

using testing::Address;
using testing::Block;

using testing::Contains;
using testing::E2E;
using testing::Login;
using testing::ProcessResult;
using testing::Strings;
using testing::TermSim;
using testing::TestSite;
using testing::With;

std::unique_ptr<SocketChannel> Connected(const std::string& address, int timeout) {
  int error = 0;
  auto ch = SocketChannel::Create(&error);
  EXPECT_EQ(ch->SetAddress(address), 0);
  EXPECT_EQ(ch->SetPort(5010), 0);
  EXPECT_EQ(ch->SetTimeout(timeout), 0);
  EXPECT_EQ(ch->Connect(), 0);
  return ch;
}

TEST(AnswerFramingTest, LineReceiveTakesOneLineAndKeepsTheRest) {
  struct Case {
    const char* label;
    std::string greeting;  // sent as it is
    bool close;            // the terminal closes after it
    Strings lines;         // what each receive gives; "" for the result 0
  } cases[] = {
      // Two lines in one piece, LF alone as a line end, two bytes that never
      // end their line: too few for an answer.
      {"two lines", "200 a\r\n331 b\n23", false, {"200 a\r\n", "331 b\n", ""}},
      {"CR inside", "230 x\ry\r\n", false, {"230 x\ry\r\n"}},
      // A long line is cut at 2000 bytes; the next line is whole.
      {"long line", "200 " + std::string(5000, 'X') + "\r\n331 next\r\n", false,
       {"200 " + std::string(1996, 'X'), "331 next\r\n"}},
      // Without a line end: no answer at the time-out, however many bytes
      // came; three bytes or more are the answer when the terminal closes.
      {"no line end", "abc", false, {""}},
      {"closed after six", "200 ab", true, {"200 ab", ""}},
      {"closed after two", "20", true, {""}},
  };
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> options{"--greeting", c.greeting};
    if (c.close) options = With(options, {"--close-after", "0"});
    // The greeting is passed through the simulator's escapes: none here.
    TermSim sim(Address(Block::kAnswerFraming, n++), options);
    ASSERT_TRUE(sim.Start()) << sim.Output();
    auto ch = Connected(sim.address(), 1);
    for (const std::string& expected : c.lines) {
      std::string line;
      int got = ch->ReceiveLine(line, 2000, 3);
      EXPECT_EQ(got, static_cast<int>(expected.size()));
      EXPECT_EQ(line, expected);
    }
  }
}

TEST(AnswerFramingTest, RawReceiveTakesWhatALineReceiveLeft) {
  TermSim sim(Address(Block::kAnswerFraming, 20), {"--greeting", "200 a\r\n331 b\r\n"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  auto ch = Connected(sim.address(), 1);
  std::string line;
  ASSERT_EQ(ch->ReceiveLine(line, 2000, 3), 7);
  char buffer[64];
  ASSERT_EQ(ch->Receive(buffer, 64, 3), 7);
  EXPECT_EQ(std::string(buffer, 7), "331 b\r\n");
}

// Through the program: the answer is logged, judged and kept as a whole.
TEST(AnswerFramingTest, DripSplitAndOversizedAnswers) {
  struct Case {
    const char* label;
    const char* fault;
    const char* typ;
    const char* profil;
    const char* command;  // how the job's command begins
    std::string logged;  // the answer lines of the log, in order
  } cases[] = {
      // One byte every 20 ms: one answer, one log line.
      {"drip", "2:drip:20", "30", "", "QRYACTIVE",
       "\n   Terminalantwort:230 Logged in\n   Terminalantwort:120 "},
      // The final "200" and the rest 200 ms later: a right answer, exit 0.
      {"split final answer", "3:split:3", "40", "DATA:INT x=1", "UPDSYSDB ",
       "\n   Terminalantwort:200 Registry updated\n"},
      // A line of 1 MiB: its first 190 characters are logged, the rest is
      // dropped, and the next answer belongs to the next command.
      {"oversized", "1:oversize", "30", "", "QRYACTIVE",
       "\n   Terminalantwort:331 " + std::string(186, 'X') +
           "\n   Terminalantwort:230 Logged in\n"},
  };
  int n = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(Address(Block::kAnswerFraming, n++), {"--fault", c.fault});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(c.typ, c.profil);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();
    EXPECT_EQ(r.err, "");
    Strings commands = e.sim.Commands();
    ASSERT_EQ(commands.size(), 3u) << e.sim.Log();
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 2), Login());
    EXPECT_TRUE(commands[2].starts_with(c.command)) << commands[2];
    EXPECT_TRUE(Contains(e.LastRunLog(), c.logged)) << e.LastRunLog();
    EXPECT_FALSE(e.Status().TrmDst.has_value() && *e.Status().TrmDst != 0);
  }
}

// The report's end marker split by the time-out: "...200" has come, its line
// end has not when the time-out ends.  That line is no answer: the exchange
// fails with 10035 (the silent terminal's code) and is out of step, and
// " END", arriving later, is never taken as a further answer.
TEST(AnswerFramingTest, ReportEndMarkerSplitOverTwoReceives) {
  TestSite site;
  TermSim sim(Address(Block::kAnswerFraming, 40), {"--report-never-ends", "--report-text",
                              "\"Typ=0\"\\nZeile mit Text 200 END", "--fault",
                              "QRYACTIVE:split:18:1500"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  Output out(Env::Default());
  out.SetLogPaths(site.Path("log.txt"), site.Path("log.bak"));
  DbContext db;  // not connected: status writes are refused
  std::string terminal = Address(Block::kAnswerFraming, 40);
  StatusRow row(db, out, terminal);
  Session s(out, row, Env::Default());
  s.talk.Kanal = Connected(terminal, 1);
  AppendLogin(s.talk);
  s.talk.Add(120, "QRYACTIVE", FollowUp::kCollectReport);
  EXPECT_EQ(ExchangeCommands(s), kWsaEwouldblock) << site.ReadFile("log.txt");
  EXPECT_FALSE(s.talk.InStep());
  EXPECT_TRUE(Contains(site.ReadFile("log.txt"), "   Socket-Error Lesen : 10035\n"));
}

// A line that never ends (the code, then filler without end) costs one
// time-out in all: the step fails with 10035 and nothing more is sent.
// Before, its start was taken as the answer at the time-out, the next
// command sent, and its rest judged as that command's answer after a second
// time-out.  The 30-second time-out through the program:
// run_sequence_slow_test.cc.
TEST(AnswerFramingTest, LineThatNeverEndsFailsTheStepAfterOneTimeOut) {
  for (const char* fault : {"2:endless:20", "2:noeol"}) {
    SCOPED_TRACE(fault);
    TestSite site;
    const std::string terminal =
        Address(Block::kAnswerFraming, std::string(fault) == "2:noeol" ? 51 : 50);
    TermSim sim(terminal, {"--fault", fault});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Output out(Env::Default());
    out.SetLogPaths(site.Path("log.txt"), site.Path("log.bak"));
    DbContext db;  // not connected: status writes are refused
    StatusRow row(db, out, terminal);
    Session s(out, row, Env::Default());
    s.talk.Kanal = Connected(terminal, 1);
    AppendLogin(s.talk);
    s.talk.Add(120, "QRYACTIVE", FollowUp::kCollectReport);
    EXPECT_EQ(ExchangeCommands(s), kWsaEwouldblock) << site.ReadFile("log.txt");
    EXPECT_FALSE(s.talk.InStep());
    s.talk.Kanal.reset();  // the terminal sees the close
    EXPECT_EQ(sim.Commands(), Login()) << sim.Log();
    const std::string log = site.ReadFile("log.txt");
    // The greeting and the 331 were logged; the endless line never was.
    EXPECT_EQ(testing::Count(log, "Terminalantwort:"), 2u) << log;
    EXPECT_TRUE(log.ends_with("   Socket-Error Lesen : 10035\n")) << log;
  }
}

TEST(AnswerFramingTest, SimulatorSplitPauseIsChecked) {
  for (const char* bad : {"3:split:3:x", "3:split:3:", "3:split::5"}) {
    ProcessResult r = testing::RunProcess({KELVARA_TERMSIM_BIN, "--listen", Address(Block::kAnswerFraming, 41),
                                           "--state", "/nonexistent/state", "--fault", bad},
                                          "");
    EXPECT_EQ(r.exit_status, 2) << bad;
    EXPECT_TRUE(Contains(r.err, std::string("kelvara-termsim: --fault ") + bad + ":")) << r.err;
  }
}

}  // namespace
}  // namespace kelvara
