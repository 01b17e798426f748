// The transfer's progress bar: its line for a given state (the real program
// on a terminal: progress_bar_test.cc).
#include "terminal/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kelvara {
namespace {

constexpr int64_t kMiB = 1 << 20;

TEST(ProgressBarLine, ShowsNamePercentBytesRateAndTimeLeft) {
  struct Case {
    int64_t sent;
    int64_t elapsed_ms;
    std::string line;
  };
  const Case cases[] = {
      // No rate before there is something to measure.
      {0, 0, "Big.bin [--------------------]   0 %  0 B/3.0 MiB"},
      {kMiB + kMiB / 2, 1000,
       "Big.bin [##########----------]  50 %  1.5 MiB/3.0 MiB  1.5 MiB/s  0:01 left"},
      {3 * kMiB / 4, 60000,
       "Big.bin [#####---------------]  25 %  768 KiB/3.0 MiB  13 KiB/s  3:00 left"},
      {3 * kMiB, 2000, "Big.bin [####################] 100 %  3.0 MiB/3.0 MiB  1.5 MiB/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressBar::Line("Big.bin", c.sent, 3 * kMiB, c.elapsed_ms, 100), c.line);
}

TEST(ProgressBarLine, NeverWiderThanTheConsole) {
  const std::string name(70, 'n');
  for (int columns : {100, 60, 40, 20, 2}) {
    std::string line = ProgressBar::Line(name, kMiB, 3 * kMiB, 1000, columns);
    EXPECT_LE(line.size(), static_cast<size_t>(std::max(columns - 1, 1))) << columns;
    if (columns >= 60) {
      EXPECT_NE(line.find(" 33 %"), std::string::npos) << line;
    }
  }
  // The bar goes before the figures do.
  std::string narrow = ProgressBar::Line("Big.bin", kMiB, 3 * kMiB, 1000, 60);
  EXPECT_EQ(narrow, "Big.bin  33 %  1.0 MiB/3.0 MiB  1.0 MiB/s  0:02 left");
}

// What stays on the console once the file has gone: name, size, time, rate.
TEST(ProgressBarLine, FinalLineShowsNameSizeTimeAndRate) {
  struct Case {
    int64_t total;
    int64_t elapsed_ms;
    std::string line;
  };
  const Case cases[] = {
      {10000, 2100, "app.bin  10 KiB (10000 bytes)  2.1 s  5 KiB/s"},
      {3 * kMiB, 400, "app.bin  3.0 MiB (3145728 bytes)  0.4 s  7.5 MiB/s"},
      // Below 1 KiB the bytes alone; no rate without a measured time.
      {1023, 1000, "app.bin  1023 bytes  1.0 s  1023 B/s"},
      {1024, 0, "app.bin  1 KiB (1024 bytes)  0.0 s"},
      {0, 0, "app.bin  0 bytes  0.0 s"},
      // A minute and more as the bar shows its times.
      {3 * kMiB, 59949, "app.bin  3.0 MiB (3145728 bytes)  59.9 s  51 KiB/s"},
      {3 * kMiB, 59950, "app.bin  3.0 MiB (3145728 bytes)  1:00  51 KiB/s"},
      {3 * kMiB, 61000, "app.bin  3.0 MiB (3145728 bytes)  1:01  50 KiB/s"},
      {3 * kMiB, 3723000, "app.bin  3.0 MiB (3145728 bytes)  1:02:03  845 B/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressBar::FinalLine("app.bin", c.total, c.elapsed_ms, 100), c.line)
        << c.total << " " << c.elapsed_ms;
}

TEST(ProgressBarLine, FinalLineFitsTheConsoleAndEscapesTheName) {
  // The name shrinks before the figures; nothing is wider than the console.
  EXPECT_EQ(ProgressBar::FinalLine(std::string(70, 'n') + ".bin", 10000, 2100, 50),
            "nnnnnnnnnnn  10 KiB (10000 bytes)  2.1 s  5 KiB/s");
  for (int columns : {100, 30, 2})
    EXPECT_LE(ProgressBar::FinalLine("app.bin", 10000, 2100, columns).size(),
              static_cast<size_t>(std::max(columns - 1, 1)));
  EXPECT_EQ(ProgressBar::FinalLine("\x1b[2Japp.bin", 0, 0, 100), "\\x1b[2Japp.bin  0 bytes  0.0 s");
}

// The name is a file name from outside: an escape sequence or a line end in
// it is shown, never carried out (the bar is drawn on a console only).
TEST(ProgressBarLine, ControlCharactersOfTheNameAreShownEscaped) {
  EXPECT_EQ(ProgressBar::Line("\x1b]0;x\x07" "Big\r\n\x7f.bin", 0, 3 * kMiB, 0, 100),
            "\\x1b]0;x\\x07Big\\x0d\\x0a\\x7f.bin [--------------------]   0 %  0 B/3.0 MiB");
}

}  // namespace
}  // namespace kelvara
