// Cases that wait for the channel's 30-second time-out.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace kelvara::testing {
namespace {

TEST(RunSequenceSlowTest, SilentTerminalTimesOutWithTheConnectCode) {
  E2E e("127.0.1.100", {"--no-greeting"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30", "", "", true);
  EXPECT_EQ(r.err, ResultLine(10035));
  EXPECT_EQ(r.exit_status, ExitFor(10035));
  EXPECT_NE(r.out.find("Read-Error: 10035\n"), std::string::npos) << r.out;
  std::string log = e.LastRunLog();
  EXPECT_NE(log.find("\n   Socket-Error Lesen : 10035\n"), std::string::npos) << log;
  EXPECT_EQ(e.Status().TrmDac, 0);
}

TEST(RunSequenceSlowTest, TerminalThatStopsAnsweringMidConversation) {
  E2E e("127.0.1.101", {"--silent-after", "1"});
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("30");
  // The exchange fails with 10035; the last answer, the 331 to USER, was a
  // right one, so the job's result stands, in the exit code and in the row.
  EXPECT_EQ(r.err, ResultLine(10035));
  EXPECT_EQ(r.exit_status, ExitFor(10035));
  EXPECT_NE(e.LastRunLog().find("\n   Socket-Error Lesen : 10035\n"), std::string::npos);
  EXPECT_EQ(e.sim.Commands(), Login());
  EXPECT_EQ(e.Status().TrmDst, 10035);
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
