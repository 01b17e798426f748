// What a name may hold to be used as a file name.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace kelvara {
namespace {

// Separators, drive colons, < > " | ? *, control bytes below 0x20 and 0x7F, "." and ".." are
// refused; bytes above 0x7F, dashes, dots and the empty name pass.
TEST(PlainFileNameTest, TheCharactersAndNamesThatAreRefused) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"Logo.bmp", true},
      {"Firma Logo", true},
      {"-Firma", true},
      {"-T -TT touch x", true},
      {"...", true},
      {".prf", true},
      {"", true},
      {"Begr\xFC\xDF" "ung \x80\xA0\xFF", true},  // Windows-1252 bytes
      {"'", true},
      {"a;b,c=d&e%f(g)[h]{i}~`!@#$^+", true},
      {".", false},
      {"..", false},
      {"a\\b", false},
      {"a/b", false},
      {"C:x", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {std::string("a\0b", 3), false},
      {"a\x01", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\x1F", false},
      {"a\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << PrintableText(c.name);
}

TEST(PlainFileNameTest, ControlCharactersArePrintedAsQuestionMarks) {
  // Built with an explicit length for the embedded NUL; the byte 0xF6 stays as it is.
  EXPECT_EQ(PrintableText(std::string("a\0b\nc\x7F\xF6", 7)), "a?b?c?\xF6");
}

}  // namespace
}  // namespace kelvara
