/*
 * Tests RunProgram: an exit code is passed through, while a child ended by a signal or one that
 * cannot start yields -1. A time-out yields -99 and also ends the child's background children.
 * Each run prints German status lines after the child's own output. ProcessEnded checks the
 * grandchild through /proc, because it is not this process's child and cannot be waited for.
 */
#include "presentation/archiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

// Runs RunProgram with standard output captured.
int RunCaptured(const std::vector<std::string>& argv, int timeout_ms, std::string& out) {
  ::testing::internal::CaptureStdout();
  int result = RunProgram(Env::Default(), argv, timeout_ms);
  out = ::testing::internal::GetCapturedStdout();
  return result;
}

// True when the process is gone or only a zombie is left of it.
bool ProcessEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  // No stat file means the process no longer exists.
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself contain ')', so the last one is used.
  size_t paren = all.rfind(')');
  // The state letter follows ") ", e.g. "123 (sleep) Z ..." has 'Z' at paren + 2.
  return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'Z';
}

TEST(RunProgramTest, ExitCodeIsTheResult) {
  std::string out;
  EXPECT_EQ(RunCaptured({"/bin/sh", "-c", "exit 0"}, 10000, out), 0);
  EXPECT_EQ(out, "Programm beendet \n");
  EXPECT_EQ(RunCaptured({"/bin/sh", "-c", "echo child; exit 12"}, 10000, out), 12);
  EXPECT_EQ(out, "child\nProgramm beendet \n");
  // A child ended by a signal counts as a failed run.
  EXPECT_EQ(RunCaptured({"/bin/sh", "-c", "kill -KILL $$"}, 10000, out), -1);
  EXPECT_EQ(out, "Programm beendet \n");
}

TEST(RunProgramTest, ProgramThatCannotStart) {
  std::string out;
  EXPECT_EQ(RunCaptured({"..\\..\\no-such-dir\\zip.exe", "-j", "x.prf", "y"}, 10000, out), -1);
  EXPECT_EQ(out, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");
  EXPECT_EQ(RunCaptured({}, 10000, out), -1);
  EXPECT_EQ(out, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");
}

TEST(RunProgramTest, TimeOutKillsTheChildAndItsChildren) {
  std::string dir = fs::temp_directory_path() / ("kelvara-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string pid_file = dir + "/pid";
  std::string out;
  auto start = std::chrono::steady_clock::now();
  int result = RunCaptured(
      {"/bin/sh", "-c", "sleep 60 & echo $! > " + pid_file + "; sleep 60; echo never"}, 1000, out);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, -99);
  EXPECT_EQ(out, "Timeout : Programm abgebrochen \nProgramm beendet \n");
  // The lower bound shows the wait lasted about the 1000 ms time-out, with some slack.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(20));

  std::string grandchild;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_FALSE(grandchild.empty());
  bool ended = false;
  // Polls for up to 100 × 20 ms = 2 s, since the killed grandchild may take a moment to end.
  for (int i = 0; i < 100 && !(ended = ProcessEnded(grandchild)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended) << "the background child " << grandchild << " still runs";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvara
