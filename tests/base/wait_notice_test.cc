// The notice of a long wait: its line, and a wait without a notice (the real
// program on a terminal and in a pipe: terminal/console_live_test.cc).
#include "base/wait_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kelvara {
namespace {

TEST(WaitNoticeLine, SaysWhatForHowLongAndTheBound) {
  struct Case {
    const char* what;
    int64_t elapsed_s;
    int64_t limit_s;
    const char* line;
  };
  const Case cases[] = {
      {"127.0.0.5 to answer QRYACTIVE", 5, 30,
       "waiting for 127.0.0.5 to answer QRYACTIVE (5 s of 30 s)..."},
      {"the database to answer UPDATE", 3, 5,
       "waiting for the database to answer UPDATE (3 s of 5 s)..."},
      // No bound known: the seconds alone.
      {"the database to deliver a row", 12, 0, "waiting for the database to deliver a row (12 s)..."},
      // Text from outside is shown, never carried out.
      {"\x1b]0;x\x07 to greet", 3, 30, "waiting for \\x1b]0;x\\x07 to greet (3 s of 30 s)..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WaitNotice::Line(c.what, c.elapsed_s, c.limit_s, 100), c.line);
}

TEST(WaitNoticeLine, NeverWiderThanTheConsoleAndKeepsItsSeconds) {
  const std::string what = std::string(120, 'n') + " to answer QRYACTIVE";
  for (int columns : {100, 40, 20, 2}) {
    std::string line = WaitNotice::Line(what, 5, 30, columns);
    EXPECT_LE(line.size(), static_cast<size_t>(std::max(columns - 1, 1))) << columns;
    if (columns >= 40) {
      EXPECT_TRUE(line.ends_with(" (5 s of 30 s)...")) << line;
    }
  }
}

// Without a notice a wait is one block of its whole time, and ending it
// writes nothing.
TEST(WaitScope, WithoutANoticeTheWaitIsWhole) {
  WaitScope wait(nullptr, "127.0.0.5 to greet", 30000);
  EXPECT_EQ(wait.Slice(30000), 30000);
  EXPECT_EQ(wait.Slice(0), 0);
  wait.Tick();
  wait.End();
}

}  // namespace
}  // namespace kelvara
