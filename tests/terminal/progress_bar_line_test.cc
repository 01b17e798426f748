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

// The name is a file name from outside: an escape sequence or a line end in
// it is shown, never carried out (the bar is drawn on a console only).
TEST(ProgressBarLine, ControlCharactersOfTheNameAreShownEscaped) {
  EXPECT_EQ(ProgressBar::Line("\x1b]0;x\x07" "Big\r\n\x7f.bin", 0, 3 * kMiB, 0, 100),
            "\\x1b]0;x\\x07Big\\x0d\\x0a\\x7f.bin [--------------------]   0 %  0 B/3.0 MiB");
}

}  // namespace
}  // namespace kelvara
