// The terminal-fault sweep without time-outs: every job type, every step of
// its conversation, a terminal that closes (at once or after the answer's
// code), refuses, drips, splits or swells its answer.  One cell per run,
// each its own test, so cells run in parallel.  See support/fault_sweep.h.
#include <gtest/gtest.h>

#include "support/addresses.h"
#include "support/fault_sweep.h"

namespace kelvara::testing {
namespace {

class FaultSweepTest : public ::testing::TestWithParam<SweepCell> {};

TEST_P(FaultSweepTest, ResultRowAndConversation) { RunSweepCell(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cells, FaultSweepTest,
    ::testing::ValuesIn(SweepCells({Fault::kClose, Fault::kClose3, Fault::kCode, Fault::kDrip,
                                    Fault::kSplit, Fault::kOversize},
                                   Block::kTerminalFaultSweep)),
    [](const ::testing::TestParamInfo<SweepCell>& info) { return CellName(info.param); });

}  // namespace
}  // namespace kelvara::testing
