// Stop signals end every wait: the archiver's (its whole process group is
// killed and gone) and the socket waits; after the signal nothing waits or
// starts any more.  One test in order: a stop signal stays for the process.
#include "platform/stop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/socket.h"
#include "support/process.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopSignalTest, EndsTheArchiversWaitAndEverySocketWait) {
  ASSERT_TRUE(InstallStopHandlers());
  ASSERT_TRUE(InstallStopHandlers());  // once per process
  EXPECT_EQ(StopSignal(), 0);
  ASSERT_GE(StopDescriptor(), 0);

  // A child that starts a grandchild of its own and then waits.
  std::string dir = fs::temp_directory_path() / ("kelvara-stop-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string pid_file = dir + "/pid";
  std::thread signaller([&] {
    for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    kill(getpid(), SIGHUP);
  });
  auto start = Clock::now();
  ChildStatus st = RunChild({"/bin/sh", "-c", "sleep 30 & echo $$ > " + pid_file + "; sleep 30"},
                            60000);
  auto took = Clock::now() - start;
  signaller.join();
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kStopped);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(StopSignal(), SIGHUP);
  pid_t group = 0;
  std::ifstream(pid_file) >> group;
  ASSERT_GT(group, 0);
  EXPECT_EQ(testing::LiveProcessesInGroup(group), 0) << "the archiver's process group still runs";

  // Later waits end at once, and no program is started any more.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  int error = 0;
  start = Clock::now();
  EXPECT_EQ(platform::WaitSocket(fds[0], false, 30000, &error), platform::WaitResult::kStopped);
  EXPECT_LT(Clock::now() - start, 5s);
  close(fds[0]);
  close(fds[1]);
  st = RunChild({"/bin/sh", "-c", "touch " + dir + "/started"}, 10000);
  EXPECT_EQ(st.outcome, ChildStatus::Outcome::kStopped);
  EXPECT_FALSE(fs::exists(dir + "/started"));

  // A second signal keeps the first one's number.
  raise(SIGTERM);
  EXPECT_EQ(StopSignal(), SIGHUP);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvara
