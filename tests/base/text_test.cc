#include "base/text.h"

#include <gtest/gtest.h>

#include "support/site.h"

namespace kelvara {
namespace {

TEST(TextTest, CaseChangesTouchOnlyAsciiLetters) {
  std::string s = "abc\xF6XYZ-1";
  EXPECT_EQ(UpperCase(s), "ABC\xF6XYZ-1");
  EXPECT_EQ(LowerCase(s), "abc\xF6xyz-1");
  std::string empty;
  EXPECT_EQ(UpperCase(empty), "");
}

TEST(TextTest, Trimming) {
  struct Case {
    const char* in;
    const char* right;
    const char* both;
  } cases[] = {
      {"ab \t ", "ab", "ab"},
      {"ab\n", "ab\n", "ab\n"},
      {"  a b  ", "  a b", "a b"},
      {" \t \t", "", ""},
      {"", "", ""},
      {"\tx", "\tx", "x"},
  };
  for (const Case& c : cases) {
    std::string r = c.in, b = c.in;
    EXPECT_EQ(TrimRight(r), c.right) << '"' << c.in << '"';
    EXPECT_EQ(TrimBoth(b), c.both) << '"' << c.in << '"';
  }
}

TEST(TextTest, SubstringAndNthPosition) {
  EXPECT_EQ(SubstringCopy("ABCDEF", 2, 0), "CDEF");
  EXPECT_EQ(SubstringCopy("ABCDEF", 2, 3), "CDE");
  EXPECT_EQ(SubstringCopy("ABCDEF", 9, 3), "");
  EXPECT_EQ(NthPosition("a=b=c", '=', 1), 1);
  EXPECT_EQ(NthPosition("a=b=c", '=', 2), 3);
  EXPECT_EQ(NthPosition("a=b=c", '=', 3), 3);
  EXPECT_EQ(NthPosition("abc", '=', 1), -1);
  EXPECT_EQ(NthPosition("", '=', 1), -1);
  EXPECT_EQ(NthPosition("a=b=c", '=', 0), -1);
  EXPECT_EQ(NthPosition("=b=c", '=', 0), 2);
}

TEST(TextTest, AtoiLikeTheCLibrary) {
  struct Case {
    const char* in;
    int32_t out;
  } cases[] = {{"42", 42},     {"  -7x", -7}, {"+3", 3},   {"abc", 0},   {"", 0},
               {"0902", 902},  {"90 2", 90},  {"-", 0},    {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(Atoi(c.in), c.out) << c.in;
}

// Control characters (0 to 31, 127) shown as \xHH for a console; the line
// ends kept where asked; the backslash, blanks and bytes of 128 and above
// left alone.
TEST(TextTest, EscapeControls) {
  struct Case {
    std::string text;
    bool keep_line_ends;
    std::string shown;
  } cases[] = {
      {"plain \\ \xE4\x80\xFF~", true, "plain \\ \xE4\x80\xFF~"},
      {std::string("a\0\x01\x1b[2J\x7f", 8), false, "a\\x00\\x01\\x1b[2J\\x7f"},
      {"a\r\nb\nc\rd\te\r", true, "a\r\nb\nc\\x0dd\\x09e\\x0d"},
      {"a\r\nb\n", false, "a\\x0d\\x0ab\\x0a"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.text, c.keep_line_ends), c.shown);
    EXPECT_EQ(HasControlCharacter(c.text), c.text != c.shown) << c.shown;
  }
}

// What a terminal shows of a name from outside: every control byte as \xHH,
// every other byte (a Windows-1252 letter, a backslash) as it is.
TEST(TextTest, EscapeControlsWithoutLineEndsEscapesControlBytesOnly) {
  EXPECT_EQ(EscapeControls(std::string("a\x1b]0;x\x07" "b\0\n\x7F\xF6\\x1f ~", 18), false),
            "a\\x1b]0;x\\x07" "b\\x00\\x0a\\x7f\xF6\\x1f ~");
  EXPECT_EQ(EscapeControls("127.0.0.1", false), "127.0.0.1");
}

struct ReplaceCase {
  const char* text;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

TEST(ReplaceAllTest, Cases) {
  const ReplaceCase cases[] = {
      {"aXbXc", "X", "YY", "aYYbYYc"},
      {"XaX", "X", "", "a"},
      {"", "X", "Y", ""},
      {"abc", "X", "Y", "abc"},
      {"abc", "abc", "", ""},
      // Matches do not overlap and are taken from the left.
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      // The inserted replacement is never searched again.
      {"a%b%", "%", "%25", "a%25b%25"},
      {"<<", "<", "<<", "<<<<"},
      // Plain byte comparison: case-sensitive, bytes above 127 as they are.
      {"Aa", "a", "x", "Ax"},
      {"\xB7x\xB7", "\xB7", " ", " x "},
  };
  for (const ReplaceCase& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected)
        << c.text << " / " << c.pattern;
}

}  // namespace
}  // namespace kelvara
