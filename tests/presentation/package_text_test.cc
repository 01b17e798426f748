// The texts of board and ticker packages: the conversion steps of a package
// text (the packages themselves: packages_test.cc).
#include <gtest/gtest.h>

#include "presentation/packages.h"

namespace kelvara {
namespace {

struct ConvertCase {
  int typ;
  const char* text;
  const char* expected;
};

TEST(ConvertPackageTextTest, StepsInOrder) {
  const ConvertCase cases[] = {
      // The worked examples.
      {5, "Preise <b>+5%</b> & mehr", "Preise %26ltb%26gt%2B5%25%26lt/b%26gt %26 mehr"},
      {6, "A+B", "A%2BB"},
      {7, "Heute\xB7geschlossen\xA6 morgen \xB9offen\xB9 <<ja<<\r",
       "Heute geschlossen, morgen 'offen' \"ja\""},
      // Boards encode, tickers do not.
      {5, "50%", "50%25"},
      {6, "A&B", "A%26B"},
      {5, "x<y", "x%26lty"},
      {6, "a>b", "a%26gtb"},
      {5, "%26", "%2526"},
      {7, "50% A&B x<y a>b +", "50% A&B x<y a>b +"},
      // "<<" is a quote in a ticker only; on a board "<" is encoded first.
      {5, "<<", "%26lt%26lt"},
      {7, "<<", "\""},
      {7, "<<<", "\"<"},
      // The three Windows-1252 bytes on every type.
      {6, "\xB7\xA6\xB9", " ,'"},
      {5, "\xB7\xA6\xB9", " ,'"},
      // A carriage return stays on a board and goes in a ticker.
      {5, "a\rb\r", "a\rb\r"},
      {7, "a\rb\r\n", "ab\n"},
  };
  for (const ConvertCase& c : cases)
    EXPECT_EQ(ConvertPackageText(c.text, c.typ), c.expected) << c.typ << ": " << c.text;
}

}  // namespace
}  // namespace kelvara
