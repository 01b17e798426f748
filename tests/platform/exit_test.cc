#include "platform/exit.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ExitStatusTest, FailuresNeverReadAsSuccess) {
  struct Case {
    int result;
    int status;
  } cases[] = {{0, 0}, {1, 1}, {99, 99}, {255, 255}, {256, 255}, {512, 255},
               {550, 38}, {-1, 255}, {10053, 69}, {10035, 51}, {-99, 157}};
  for (const Case& c : cases) EXPECT_EQ(ExitStatusFor(c.result), c.status) << c.result;
}

}  // namespace
}  // namespace kelvara
