// Many runs of the real binary on one site cross the communication log's
// rotation threshold at the same time: no byte of the log may be lost.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/comm_log.h"
#include "support/e2e.h"
#include "support/site.h"

namespace kelvara::testing {
namespace {

TEST(LogRotationRuns, RunsCrossingTheThresholdAtOnceLoseNoByte) {
  constexpr int kRuns = 12;
  constexpr int kTrials = 5;
  const std::string abort_line = "Quelldatei nicht gefunden!! --> Abbruch\n";
  size_t lost_total = 0;
  int rotations = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    TestSite site;
    // The log is already past the threshold: every run's first line crosses
    // it.  The old backup is replaced by the rotation.
    std::string before;
    for (int i = 0; before.size() <= kCommLogRotateSize; ++i)
      before += "vorher " + std::to_string(i) + "\n";
    site.WriteFile("Quorivant_php/log/TermCommLog.txt", before);
    site.WriteFile("Quorivant_php/log/TermCommLog.bak", "alte Sicherung\n");

    // Each run logs its start banner, its terminal and the missing source,
    // and ends before anything is contacted.
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(site.Start({"u", "lauf-" + std::to_string(i), "1", "p", "fehlt.exe", "s"}));
    size_t expected = before.size();
    for (int i = 0; i < kRuns; ++i) {
      std::optional<ProcessResult> r = runs[i]->Wait(30000);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->exit_status, 1) << r->out << r->err;
      expected += std::string("\n\n****** Start Kelvara.exe: 01012000000000 ******\n").size() +
                  ("Terminal: lauf-" + std::to_string(i) + "\n").size() + abort_line.size();
    }

    const std::string backup = site.ReadFile("Quorivant_php/log/TermCommLog.bak");
    const std::string log = site.ReadFile("Quorivant_php/log/TermCommLog.txt");
    // The Windows build writes its lines with CR LF (TextModeFile).
    const std::string all = TextModeFile(backup + log);
    lost_total += expected > all.size() ? expected - all.size() : 0;
    EXPECT_EQ(all.size(), expected);
    // The old log is whole, at the head of the backup.
    EXPECT_TRUE(backup.starts_with(before)) << backup.size();
    rotations += backup.starts_with(before) ? 1 : 0;
    // Every run's lines are there once; a line never runs into another.
    EXPECT_EQ(Count(all, "\n\n****** Start Kelvara.exe: "), static_cast<size_t>(kRuns));
    EXPECT_EQ(Count(all, "\n" + abort_line), static_cast<size_t>(kRuns));
    for (int i = 0; i < kRuns; ++i)
      EXPECT_EQ(Count(all, "\nTerminal: lauf-" + std::to_string(i) + "\n"), 1u) << i;
    EXPECT_LE(log.size(), static_cast<size_t>(kCommLogRotateSize));
  }
  RecordProperty("runs", kRuns);
  RecordProperty("trials", kTrials);
  RecordProperty("bytes_lost", static_cast<int>(lost_total));
  std::printf("runs %d, trials %d, rotations %d, bytes lost %zu\n", kRuns, kTrials, rotations,
              lost_total);
}

}  // namespace
}  // namespace kelvara::testing
