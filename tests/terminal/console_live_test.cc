// What a person at the console sees while a run works, with the real
// program: the notice of a long wait on a terminal (a terminal's answer,
// the connect, a database statement) and nothing of it in a pipe or in
// debug mode; the debug byte counts reaching a pipe while the run still
// works.  The
// progress bar's final line: progress_bar_test.cc; the notice's line:
// base/wait_notice_test.cc.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/pty.h"
#include "support/tested_build.h"

namespace kelvara::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPtyOnly =
    "kelvara.exe on a pseudo-terminal gets Wine's console, which repaints its own screen buffer "
    "on the terminal cell by cell: the terminal's bytes are not the program's";

// The text after each carriage return on the terminal.
std::vector<std::string> Redraws(const std::string& tty) {
  std::vector<std::string> parts;
  for (size_t pos = tty.find('\r'); pos != std::string::npos; pos = tty.find('\r', pos + 1)) {
    size_t next = tty.find('\r', pos + 1);
    parts.push_back(tty.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
  }
  return parts;
}

// A terminal that takes 4.5 s to answer the clock query: long enough for
// the notice, which shows from 3 s on.
TEST(ConsoleLiveTest, ALongWaitIsShownOnATerminalOnlyAndErasedWhenItEnds) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(kPtyOnly);
  E2E e(Address(Block::kConsoleLive, 1),
        {"--clock-text", "-X08122026143005", "--fault", "GETTIME:split:1:4500"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  const std::vector<std::string> args{KELVARA_BIN, "tester", e.address, "21", "", "", "*NONE"};

  PtyProcess on_tty(args, e.site.cwd(), e.site.env(), /*stdout_on_tty=*/false,
                    /*stderr_on_tty=*/true);
  ASSERT_TRUE(on_tty.started());
  ProcessResult tty_run = on_tty.Finish(30000);
  ASSERT_EQ(tty_run.exit_status, 0) << tty_run.out << on_tty.tty();
  const std::string& tty = on_tty.tty();
  std::vector<std::string> redraws = Redraws(tty);
  ASSERT_GE(redraws.size(), 2u) << tty;
  // Drawn from the third second on, once a second, then erased; nothing else.
  const std::string first = "waiting for " + e.address + " to answer GETTIME (3 s of 30 s)...\x1b[K";
  EXPECT_EQ(redraws.front(), first) << tty;
  const std::regex notice("waiting for " + std::regex_replace(e.address, std::regex("\\."), "\\.") +
                          " to answer GETTIME \\([34] s of 30 s\\)\\.\\.\\.\x1b\\[K");
  for (size_t i = 0; i + 1 < redraws.size(); ++i)
    EXPECT_TRUE(std::regex_match(redraws[i], notice)) << redraws[i];
  EXPECT_EQ(redraws.back(), "\x1b[K");
  EXPECT_TRUE(tty.starts_with("\r" + first)) << tty;
  EXPECT_TRUE(tty.ends_with("\r\x1b[K")) << tty;
  EXPECT_TRUE(Contains(tty_run.out, "DatumUhrzeit=")) << tty_run.out;

  // In a pipe: nothing of it, the same standard output.
  ProcessResult piped = e.site.Run(std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, tty_run.out);

  // In debug mode its traces own the console: no notice either.
  std::vector<std::string> debug_args = args;
  debug_args.push_back("/D");
  PtyProcess debug(debug_args, e.site.cwd(), e.site.env(), false, true);
  ProcessResult debug_run = debug.Finish(30000);
  EXPECT_EQ(debug_run.exit_status, 0);
  EXPECT_EQ(debug.tty(), "");
  EXPECT_EQ(e.sim.Connections(3), 3);
}

// A terminal whose queue of connections is full: the connect waits (its
// SYN is dropped) until Ctrl+C ends the run.
TEST(ConsoleLiveTest, ALongConnectIsShownOnATerminal) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(kPtyOnly);
  E2E e(Address(Block::kConsoleLive, 4));
  // A listener that never accepts, its queue (backlog 0: one connection)
  // filled by the test.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_GE(filler, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(5010);
  ASSERT_EQ(inet_pton(AF_INET, e.address.c_str(), &at.sin_addr), 1);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  PtyProcess run({KELVARA_BIN, "tester", e.address, "21", "", "", "*NONE"}, e.site.cwd(),
                 e.site.env(), /*stdout_on_tty=*/false, /*stderr_on_tty=*/true);
  ASSERT_TRUE(run.started());
  EXPECT_TRUE(run.WaitForTty("\rwaiting for " + e.address +
                                 " to accept the connection on port 5010 (3 s of 30 s)...\x1b[K",
                             20000))
      << run.tty();
  run.Type("\x03");
  ProcessResult r = run.Finish(10000);
  EXPECT_EQ(r.exit_status, 130) << r.out << run.tty();
  // Erased before anything else is written.
  const std::string& tty = run.tty();
  const size_t erased = tty.find("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << tty;
  EXPECT_EQ(tty.find("waiting for", erased), std::string::npos) << tty;
  close(filler);
  close(listener);
}

// A status write held by another writer of the database.
TEST(ConsoleLiveTest, ALongDatabaseWaitIsShownOnATerminal) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(kPtyOnly);
  OdbcRig::Options options;
  options.busy_timeout_ms = 60000;
  E2E e(Address(Block::kConsoleLive, 2), {}, options);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  OdbcRig::WriteLock lock = e.rig.HoldWriteLock(0ms, OdbcRig::LockMode::kWriter);
  PtyProcess run({KELVARA_BIN, "tester", e.address, "30", "", "", "*NONE"}, e.site.cwd(),
                 e.site.env(), /*stdout_on_tty=*/false, /*stderr_on_tty=*/true);
  ASSERT_TRUE(run.started());
  // The rig's driver tells no query time-out: the seconds alone.
  EXPECT_TRUE(run.WaitForTty("\rwaiting for the database to answer UPDATE (3 s)...\x1b[K", 20000))
      << run.tty();
  lock.Release();
  ProcessResult r = run.Finish(30000);
  EXPECT_EQ(r.exit_status, 0) << r.out << run.tty();
  EXPECT_TRUE(run.tty().ends_with("\r\x1b[K")) << run.tty();
}

// Debug mode writes its byte counts as the file goes out, not at the run's
// end: they reach a pipe while the run still waits for the terminal's
// verdict (which never comes; Ctrl+C ends the run).
TEST(ConsoleLiveTest, DebugByteCountsReachAPipeWhileTheRunWorks) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(kPtyOnly);
  E2E e(Address(Block::kConsoleLive, 3), {"--fault", "DOWNLOADPGM END:silence"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  const std::string bytes(100000, 'k');
  e.site.WriteFile("pgm/App.bin", bytes);
  PtyProcess run({KELVARA_BIN, "tester", e.address, "1", "", "..\\..\\pgm\\App.bin", "*NONE", "/D"},
                 e.site.cwd(), e.site.env(), /*stdout_on_tty=*/false, /*stderr_on_tty=*/false);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitForOutput("An Terminal gesendet: DOWNLOADPGM END", 20000));
  EXPECT_TRUE(run.Running());
  run.Type("\x03");
  ProcessResult r = run.Finish(10000);
  // The counts as they have always been: every 5 %, the last one on a line
  // of its own behind an empty one.
  std::string counts;
  for (int64_t sent = 0, reported = 0; sent < 100000;) {
    sent = std::min<int64_t>(sent + 512, 100000);
    if (sent - reported > 100000 / 20) {
      counts += std::to_string(sent) + " ";
      reported = sent;
    }
  }
  EXPECT_TRUE(Contains(r.out, "Von 100000 Bytes uebertragen:\n" + counts + "100000\n\n")) << r.out;
}

}  // namespace
}  // namespace kelvara::testing
