/*
 * Checks that StringList grows its capacity in steps of ten, allows items to be changed in place
 * through indexing, and that Destroy empties it, returning 0 even with nothing to destroy.
 */
#include "base/string_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

TEST(StringListTest, GrowsByTenAndDestroysWhole) {
  StringList list;
  EXPECT_FALSE(list.Exists());
  EXPECT_EQ(list.Destroy(), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Append(std::to_string(i)), 1);
  EXPECT_EQ(list.Capacity(), 10);
  // The eleventh item overflows the first ten slots, so capacity steps from 10 to 20; items 11 to
  // 20 then fill it, and item 21 raises it to 30.
  list.Append("10");
  EXPECT_EQ(list.Capacity(), 20);
  for (int i = 11; i < 21; ++i) list.Append(std::to_string(i));
  EXPECT_EQ(list.Capacity(), 30);
  EXPECT_EQ(list.Count(), 21);
  EXPECT_EQ(list[20], "20");
  list[3] += "abc";  // items may be extended in place
  EXPECT_EQ(list[3], "3abc");
  EXPECT_EQ(list.Destroy(), 0);
  EXPECT_FALSE(list.Exists());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Destroy(), 0);
}

}  // namespace
}  // namespace kelvara
