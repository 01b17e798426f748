// Cases that wait for the channel's 30-second time-out.
#include <gtest/gtest.h>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

const RunCase kSilentCases[] = {
    {.name = "SilentTerminalTimesOutWithTheConnectCode",
     .host = 1,
     .sim = {"--no-greeting"},
     .debug = true,
     .exit_status = 10035 & 0xFF,
     .err = "Ergebnis: 10035\n",
     .out_has = {"Read-Error: 10035\n"},
     .log_has = {"\n   Socket-Error Lesen : 10035\n"}},
    // The exchange fails with 10035; the last answer, the 331 to USER, was a
    // right one, so the job's result stands, in the exit code and in the row.
    {.name = "TerminalThatStopsAnsweringMidConversation",
     .host = 2,
     .sim = {"--silent-after", "1"},
     .exit_status = 10035 & 0xFF,
     .err = "Ergebnis: 10035\n",
     .commands = Login(),
     .status = 10035,
     .log_has = {"\n   Socket-Error Lesen : 10035\n"}},
    // The answer to PASS is a line that never ends: one time-out, then the
    // step fails with 10035 and QRYACTIVE is never sent (before, the line's
    // start passed as the answer and its rest failed QRYACTIVE with 99
    // after a second time-out).
    {.name = "AnswerLineThatNeverEndsCostsOneTimeOut",
     .host = 3,
     .sim = {"--fault", "2:endless"},
     .exit_status = 10035 & 0xFF,
     .err = "Ergebnis: 10035\n",
     .commands = Login(),
     .status = 10035,
     .log_has = {"\n   Terminalantwort:331 ", "\n   Socket-Error Lesen : 10035\n"},
     .log_lacks = {"Terminalantwort:230"}},
};

class RunSequenceSlowTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunSequenceSlowTest, ResultRowAndLog) {
  RunAndCheck(GetParam(), Address(Block::kRunSequenceSlow, GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunSequenceSlowTest, ::testing::ValuesIn(kSilentCases), CaseName);

}  // namespace
}  // namespace kelvara::testing
