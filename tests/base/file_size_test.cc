/*
 * Checks FileSize through the default Env: an empty file is 0, a five-byte file 5, and a missing
 * one -1 with its strerror reason on standard error.
 */
#include "base/file_size.h"

#include <gtest/gtest.h>

#include "support/site.h"

namespace kelvara {
namespace {

TEST(FileSizeTest, SizeOrMinusOneWithTheReason) {
  testing::TestSite site;
  site.WriteFile("empty", "");
  site.WriteFile("five", "12345");
  EXPECT_EQ(FileSize(Env::Default(), site.Path("empty")), 0);
  EXPECT_EQ(FileSize(Env::Default(), site.Path("five")), 5);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FileSize(Env::Default(), site.Path("missing")), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FileSizeBin Error: No such file or directory\n");
}

}  // namespace
}  // namespace kelvara
