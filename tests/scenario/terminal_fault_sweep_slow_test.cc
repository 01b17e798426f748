// The terminal-fault sweep's silent cells: per job type one step at which
// the terminal falls silent, so the run waits for one 30-second time-out and
// no more.  See support/fault_sweep.h.
#include <gtest/gtest.h>

#include <string>

#include "support/addresses.h"
#include "support/fault_sweep.h"

namespace kelvara::testing {
namespace {

// The silent step per job: the answer a run of the old kind sat out longest
// or reported wrongly (an unanswered END, a silent login, a silent module
// query followed by more exchanges, ...).
int SilentStep(const std::string& label) {
  if (label == "T1") return 4;    // the END of the transfer
  if (label == "T2") return 3;    // the profile download's start
  if (label == "T5") return 3;    // the module query
  if (label == "T7") return 5;    // the profile download's END
  if (label == "T20") return 3;
  if (label == "T21") return 2;   // the clock login's PASS
  if (label == "T30") return 2;   // answered USER, then silent
  if (label == "T40") return 3;
  if (label == "T50") return 5;   // the first design's time control only
  return 1;                       // T902: USER
}

std::vector<SweepCell> SilentCells() {
  std::vector<SweepCell> cells;
  const std::vector<SweepJob>& jobs = SweepJobs();
  for (size_t j = 0; j < jobs.size(); ++j)
    cells.push_back({j, Fault::kSilence, SilentStep(jobs[j].label),
                     Address(Block::kTerminalFaultSweepSlow, static_cast<int>(j) + 1, 1)});
  return cells;
}

class FaultSweepSlowTest : public ::testing::TestWithParam<SweepCell> {};

TEST_P(FaultSweepSlowTest, OneTimeOutAndTheSocketCode) { RunSweepCell(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Silent, FaultSweepSlowTest, ::testing::ValuesIn(SilentCells()),
    [](const ::testing::TestParamInfo<SweepCell>& info) { return CellName(info.param); });

}  // namespace
}  // namespace kelvara::testing
