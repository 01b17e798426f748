#include "platform/exit.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// POSIX keeps the low byte, and a failure whose low byte is 0 exits with 255;
// Windows exits with the full result (W3).
TEST(ExitStatusTest, FailuresNeverReadAsSuccess) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct Case {
    int result;
    int posix_status;
  } cases[] = {{0, 0}, {1, 1}, {99, 99}, {255, 255}, {256, 255}, {512, 255},
               {550, 38}, {-1, 255}, {10053, 69}, {10035, 51}, {-99, 157}};
  for (const Case& c : cases)
    EXPECT_EQ(ExitStatusFor(c.result), kWindows ? c.result : c.posix_status) << c.result;
}

}  // namespace
}  // namespace kelvara
