// The transfer's progress bar drawn by the real program on a pseudo-terminal
// (the bar appears, reaches 100 %, gives way to its final line) against the
// same run with pipes (nothing of it there, the same output); its lines for a
// given state are tested in progress_bar_line_test.cc.
#include "terminal/progress_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/pty.h"

namespace kelvara::testing {
namespace {

constexpr int64_t kMiB = 1 << 20;

std::string RandomBytes(size_t n) {
  std::mt19937 gen(13);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// Splits what went to the terminal into its redraws (the text after each
// carriage return).
std::vector<std::string> Redraws(const std::string& tty) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while ((pos = tty.find('\r', pos)) != std::string::npos) {
    size_t next = tty.find('\r', pos + 1);
    parts.push_back(tty.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
    pos = pos + 1;
  }
  return parts;
}

TEST(ProgressBarConsole, OnATerminalOnlyAndLeavesItsFinalLine) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(
      "kelvara.exe on a pseudo-terminal gets Wine's console, which repaints its own screen "
      "buffer on the terminal cell by cell and does not read the bar's escape sequences "
      "(ESC [K arrives as three characters): the terminal's bytes are not the program's");
  E2E e(Address(Block::kProgressBar, 1));
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  const std::string bytes = RandomBytes(3 * kMiB);
  e.site.WriteFile("pgm/Big.bin", bytes);
  const std::vector<std::string> args{KELVARA_BIN, "tester", e.address, "1", "",
                                      "..\\..\\pgm\\Big.bin", "*NONE"};

  auto start = std::chrono::steady_clock::now();
  PtyProcess on_tty(args, e.site.cwd(), e.site.env(), /*stdout_on_tty=*/false,
                    /*stderr_on_tty=*/true);
  ASSERT_TRUE(on_tty.started());
  ProcessResult tty_run = on_tty.Finish(30000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(tty_run.exit_status, 0) << tty_run.out;
  EXPECT_EQ(e.sim.Received("pgm", "Big.bin"), bytes);

  const std::string& tty = on_tty.tty();
  std::vector<std::string> redraws = Redraws(tty);
  ASSERT_GE(redraws.size(), 3u) << tty;
  EXPECT_EQ(redraws.front(), "Big.bin [--------------------]   0 %  0 B/3.0 MiB\x1b[K");
  const std::string full = "Big.bin [####################] 100 %  3.0 MiB/3.0 MiB";
  EXPECT_EQ(redraws[redraws.size() - 2].substr(0, full.size()), full) << tty;
  // The final line in its place, ended, and nothing after it: name, size,
  // time, rate.
  EXPECT_TRUE(std::regex_match(
      redraws.back(),
      std::regex("Big\\.bin  3\\.0 MiB \\(3145728 bytes\\)  [0-9]+\\.[0-9] s  [0-9.]+ [KMG]?i?B/s"
                 "\x1b\\[K\n")))
      << tty;
  for (const std::string& r : redraws) EXPECT_LE(r.size(), PtyProcess::kColumns - 1 + 4u) << r;
  // At most four redraws a second, besides the first and the last two.
  EXPECT_LE(static_cast<double>(redraws.size()), 3 + 4 * seconds + 1) << tty;

  // The same run with pipes: no bar, the same standard output.
  ProcessResult piped = e.site.Run(std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, tty_run.out);
  EXPECT_EQ(e.sim.Connections(2), 2);

  // Debug mode keeps its byte counts on standard output and draws no bar.
  std::vector<std::string> debug_args = args;
  debug_args.push_back("/D");
  PtyProcess debug(debug_args, e.site.cwd(), e.site.env(), false, true);
  ProcessResult debug_run = debug.Finish(30000);
  EXPECT_EQ(debug_run.exit_status, 0);
  EXPECT_EQ(debug.tty(), "");
  EXPECT_NE(debug_run.out.find("Von 3145728 Bytes uebertragen:"), std::string::npos);
}

}  // namespace
}  // namespace kelvara::testing
