// The communication log's rotation when many writers cross the threshold at
// the same time: each writer is a thread with a file of its own (as each run
// is a process with one), and the environment widens the windows between a
// writer's append, its lock and its rename, as a busy machine does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/comm_log.h"
#include "support/site.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

class SlowRotationEnv : public EnvWrapper {
 public:
  SlowRotationEnv() : EnvWrapper(Env::Default()) {}
  int LockFile(FILE* f) override {
    std::this_thread::sleep_for(2ms);
    int rc = target().LockFile(f);
    std::this_thread::sleep_for(2ms);
    return rc;
  }
  int RenameFile(std::string_view from, std::string_view to) override {
    ++renames;
    std::this_thread::sleep_for(2ms);
    return target().RenameFile(from, to);
  }
  std::atomic<int> renames{0};
};

// The lines of a text, each with its line feed.
std::map<std::string, int> CountLines(const std::string& text) {
  std::map<std::string, int> count;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) ++count[line];
  return count;
}

TEST(CommLogRotation, WritersCrossingTheThresholdTogetherLoseNoLine) {
  constexpr int kWriters = 16;
  constexpr int kLines = 25;
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    testing::TestSite site;
    const std::string log = site.Path("log.txt"), bak = site.Path("log.bak");
    // The log stands just below the threshold: the first lines cross it.
    std::string before;
    for (int i = 0; before.size() < kCommLogRotateSize - 100; ++i)
      before += "vorher " + std::to_string(i) + "\n";
    site.WriteFile("log.txt", before);
    site.WriteFile("log.bak", "alte Sicherung\n");

    SlowRotationEnv env;
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i)
          (void)CommLogAppend(env, log, bak,
                              "Schreiber " + std::to_string(w) + " Zeile " + std::to_string(i));
      });
    }
    go = true;
    for (std::thread& t : writers) t.join();

    // One rotation: the backup is the old log with the lines that went into
    // it, the new log holds the rest; every line is there exactly once.
    EXPECT_EQ(env.renames, 1);
    const std::string backup = site.ReadFile("log.bak");
    const std::string current = site.ReadFile("log.txt");
    EXPECT_TRUE(backup.starts_with(before));
    std::map<std::string, int> lines =
        CountLines(testing::TextModeFile(backup.substr(before.size()) + current));
    EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
    for (int w = 0; w < kWriters; ++w)
      for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(lines["Schreiber " + std::to_string(w) + " Zeile " + std::to_string(i)], 1);
  }
}

}  // namespace
}  // namespace kelvara
