// Interrupted runs of the real binary: a stop signal ends the run at its next
// wait, with the status code 128 + signal, the end mark, one log line and the
// exit status 128 + signal, and leaves nothing running or half-built.
//
// The Windows build under Wine: Wine hands a Windows program SIGINT as its
// console's Ctrl+C, the one stop it can be given from outside here (SIGTERM
// and SIGHUP end a Wine process at once, and Wine gives it no console to
// close).  So every stop below is a Ctrl+C there, exit status 130.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` every 5 ms for at most `limit`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every file and directory below `dir`, recursively, relative to it.
Strings Tree(const std::string& dir) {
  Strings names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A welcome-board item whose package is built by an archiver that first
// notes that it runs and then takes its time (TestSite::SetSlowArchiver).
struct SlowPackage {
  explicit SlowPackage(E2E& e) : e(e) {
    e.site.WriteFile("zusatzmodule/welcomeboard/WBoard.exc", "MZ-board");
    DownloadEntry entry;
    entry.name = "Empfang";
    entry.typ = 5;
    entry.terminal = e.address;
    entry.from = e.rig.Day(1);
    entry.to = e.rig.Day(3);
    e.rig.AddDownload(entry);
    e.site.SetSlowArchiver(3000);
  }
  // POSIX: the archiver's pid; the Windows stand-in: its arguments.
  std::string MarkFile() const {
    return e.site.Path(WindowsBuildUnderTest().empty() ? "bin/zip.pid" : "bin/zip.args");
  }
  std::unique_ptr<ChildProcess> Start() {
    return e.site.Start({"tester", e.address, "5", "Empfang",
                         "..\\..\\zusatzmodule\\welcomeboard\\WBoard.exc", "*NONE"});
  }
  // Waits until the archiver runs.  POSIX: its process group; the Windows
  // build: 1 (the archiver runs in the run's own group there, see Group).
  pid_t ArchiverGroup() const {
    pid_t group = 0;
    if (WaitFor([&] { return fs::exists(MarkFile()) && fs::file_size(MarkFile()) > 0; })) {
      if (!WindowsBuildUnderTest().empty()) return 1;
      std::ifstream(MarkFile()) >> group;
    }
    return group;
  }
  // The process group whose processes must all be gone with the archiver:
  // POSIX its own; under Wine the launcher's, which holds the run and the
  // programs it starts.
  pid_t Group(pid_t archiver, const ChildProcess& run) const {
    return WindowsBuildUnderTest().empty() ? archiver : run.pid();
  }
  E2E& e;
};

TEST(StopSignalRunTest, SigtermDuringATransfer) {
  E2E e(Address(Block::kStopSignal, 1));
  // Far more than the socket buffers hold.
  std::string bytes(48 << 20, 'x');
  e.site.WriteFile("bin/work/Gross.exe", bytes);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  std::unique_ptr<ChildProcess> run = e.site.Start({"tester", e.address, "1", "", "Gross.exe", "*NONE"});

  // The transfer runs (its first progress step is written); then the
  // terminal stops reading, and the run waits to send.
  ASSERT_TRUE(WaitFor([&] { return e.Status().TrmDpg >= 5; })) << e.LastRunLog();
  e.sim.Signal(SIGSTOP);
  std::this_thread::sleep_for(300ms);
  const int progress = e.Status().TrmDpg;
  const int stop = StopBy(SIGTERM);
  run->Signal(stop);
  std::optional<ProcessResult> r = run->Wait(10000);
  e.sim.Signal(SIGCONT);
  ASSERT_TRUE(r.has_value()) << "the run did not stop";
  EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;

  RowState row = e.Status();
  EXPECT_EQ(row.TrmDst, std::optional<int>(128 + stop));
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_EQ(row.TrmDpg, progress);
  EXPECT_GE(progress, 5);
  EXPECT_LT(progress, 100);
  EXPECT_TRUE(e.LastRunLog().ends_with("\n" + StopLine(stop))) << e.LastRunLog();
  // Nothing was sent after the stop, and the file never arrived whole.
  EXPECT_EQ(e.sim.Connections(1), 1);
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 3u) << e.sim.Log();
  EXPECT_TRUE(commands[2].starts_with("DOWNLOADPGM BEGIN \"Gross.exe\" ")) << commands[2];
  EXPECT_FALSE(e.sim.Exists("pgm/Gross.exe"));
}

TEST(StopSignalRunTest, SigtermDuringPackagingLeavesNoArchiverAndNoPackage) {
  E2E e(Address(Block::kStopSignal, 2));
  SlowPackage item(e);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  std::unique_ptr<ChildProcess> run = item.Start();
  const pid_t archiver = item.ArchiverGroup();
  ASSERT_GT(archiver, 0) << e.LastRunLog();
  const int stop = StopBy(SIGTERM);
  run->Signal(stop);
  std::optional<ProcessResult> r = run->Wait(10000);
  ASSERT_TRUE(r.has_value()) << "the run did not stop";
  EXPECT_EQ(r->exit_status, 128 + stop) << r->out << r->err;

  // The archiver's whole group is gone when the run has ended (under Wine a
  // process ended by the system leaves a moment later).
  if (WindowsBuildUnderTest().empty()) {
    EXPECT_EQ(LiveProcessesInGroup(archiver), 0);
  } else {
    EXPECT_TRUE(WaitFor([&] { return LiveProcessesInGroup(item.Group(archiver, *run)) == 0; },
                        5s));
  }
  RowState row = e.Status();
  EXPECT_EQ(row.TrmDst, std::optional<int>(128 + stop));
  EXPECT_EQ(row.TrmDac, 0);
  EXPECT_TRUE(e.LastRunLog().ends_with("\n" + StopLine(stop))) << e.LastRunLog();
  // No package, no staging directory, now or later; the module directory
  // keeps the module and the board files the run had written.
  const Strings left{"ExtPres.Tim", "WBoard.exc", "WBoard.txt"};
  EXPECT_EQ(Tree(e.site.Path("zusatzmodule/welcomeboard")), left);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Tree(e.site.Path("zusatzmodule/welcomeboard")), left);
  EXPECT_EQ(e.sim.Commands(), Strings{});
}

// A run killed outright cannot clean up, but its archiver dies with it (the
// kernel's parent-death signal on POSIX, the job object on Windows) and never
// writes the package; the staging directory stays until the next run in that
// module directory finds it stale.
TEST(StopSignalRunTest, StagingDirectoryOfAKilledRunIsRemovedByTheNextRun) {
  E2E e(Address(Block::kStopSignal, 3));
  SlowPackage item(e);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  {
    std::unique_ptr<ChildProcess> run = item.Start();
    const pid_t archiver = item.ArchiverGroup();
    ASSERT_GT(archiver, 0);
    const auto killed = std::chrono::steady_clock::now();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->Wait(10000).has_value());
    EXPECT_TRUE(WaitFor([&] { return LiveProcessesInGroup(item.Group(archiver, *run)) == 0; }))
        << "the archiver outlived the killed run";
    // Past the moment the archiver would have written the package.
    std::this_thread::sleep_until(killed + 3500ms);
  }
  Strings before = Tree(e.site.Path("zusatzmodule/welcomeboard"));
  for (const std::string& name : before) EXPECT_FALSE(name.ends_with(".prf")) << name;
  ASSERT_EQ(std::count_if(before.begin(), before.end(),
                          [](const std::string& n) { return n.starts_with(".kelvara-stage-") &&
                                                            n.find('/') == std::string::npos; }),
            1)
      << before.size();

  e.site.SetRealArchiver();
  std::unique_ptr<ChildProcess> again = item.Start();
  std::optional<ProcessResult> r = again->Wait(30000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 0) << r->out << r->err << e.LastRunLog();
  EXPECT_EQ(Tree(e.site.Path("zusatzmodule/welcomeboard")),
            (Strings{"ExtPres.Tim", "WBoard.exc", "WBoard.txt"}));
  EXPECT_FALSE(e.sim.Received("prf", "Empfang.prf").empty());
}

// SIGINT and SIGHUP stop a run as SIGTERM does; here the run waits for the
// terminal's greeting.  (The Windows build: Ctrl+C only.)
TEST(StopSignalRunTest, InterruptAndHangUpWhileWaitingForTheTerminal) {
  const struct {
    int signal;
    int host;
  } cases[] = {{SIGINT, 4}, {SIGHUP, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    if (StopBy(c.signal) != c.signal) continue;
    E2E e(Address(Block::kStopSignal, c.host), {"--no-greeting"});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    std::unique_ptr<ChildProcess> run = e.site.Start({"tester", e.address, "30", "", "", "*NONE"});
    ASSERT_TRUE(WaitFor([&] { return e.sim.Events().size() >= 1; })) << e.sim.Log();
    ASSERT_TRUE(WaitFor([&] { return e.Status().TrmDac == 1; }));
    run->Signal(c.signal);
    std::optional<ProcessResult> r = run->Wait(10000);
    ASSERT_TRUE(r.has_value()) << "the run did not stop";
    EXPECT_EQ(r->exit_status, 128 + c.signal) << r->out << r->err;
    EXPECT_EQ(e.Status().TrmDst, std::optional<int>(128 + c.signal));
    EXPECT_EQ(e.Status().TrmDac, 0);
    EXPECT_TRUE(e.LastRunLog().ends_with("\n-->QryActive\n" + StopLine(c.signal)))
        << e.LastRunLog();
  }
}

}  // namespace
}  // namespace kelvara::testing
