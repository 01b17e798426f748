/*
 * Tests how a zone text becomes a signed offset in minutes and how a terminal's zone is looked up
 * in a settings file. ZoneOffsetMinutes is checked on accepted texts, on rejected spellings and in
 * a sweep over every sign, hour and quarter hour. LookupTimeZone gets a new file content per case,
 * and -1 means no usable entry.
 */
#include "terminal/time_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "support/site.h"

namespace kelvara {
namespace {

TEST(ZoneOffsetMinutes, AcceptedTexts) {
  struct Case {
    const char* zone;
    int minutes;
  } cases[] = {
      {"UTC-12", -720}, {"UTC-9:30", -570}, {"UTC-4:30", -270}, {"UTC-1", -60},
      {"UTC", 0},       {"UTC+1", 60},      {"UTC+5:45", 345},  {"UTC+10:30", 630},
      {"UTC+12:45", 765}, {"UTC+13:45", 825}, {"UTC+14", 840},
  };
  for (auto& c : cases) EXPECT_EQ(ZoneOffsetMinutes(c.zone), std::optional<int>(c.minutes)) << c.zone;
}

// The rejected texts cover leading zeros, other letter cases or prefixes, an explicit ":00", a
// signed zero, hours out of range, blanks, the empty text and minute parts not listed for that
// hour, such as UTC-2:30.
TEST(ZoneOffsetMinutes, RejectedSpellings) {
  for (const char* zone : {"UTC+01", "utc+1", "Utc+1", "GMT+1", "UTC-2:30", "UTC+1:00", "UTC+0",
                           "UTC-0", "UTC-13", "UTC+15", "UTC+5:45 ", " UTC", "UTC+ 1", "", "UTC1"})
    EXPECT_EQ(ZoneOffsetMinutes(zone), std::nullopt) << '"' << zone << '"';
}

// Every "UTC", "UTC+h" and "UTC-h" with an optional ":mm" of the quarter
// hours: exactly 41 are accepted, each with sign * (h * 60 + mm) minutes.
TEST(ZoneOffsetMinutes, ExactlyFortyOneTextsWithTheirOffsets) {
  // "UTC" has no sign, so it is counted apart from the sweep.
  int accepted = ZoneOffsetMinutes("UTC") ? 1 : 0;
  for (char sign : {'+', '-'})
    for (int h = 0; h <= 20; ++h)
      for (int mm : {-1, 0, 15, 30, 45}) {
        std::string zone = "UTC" + std::string(1, sign) + std::to_string(h);
        // mm -1 means no minute part, and 0 appends ":00", which is never accepted. For example,
        // sign '-', h 9 and mm 30 give "UTC-9:30", expected as -1 * (540 + 30) = -570.
        if (mm >= 0) zone += mm == 0 ? ":00" : ":" + std::to_string(mm);
        std::optional<int> minutes = ZoneOffsetMinutes(zone);
        if (!minutes) continue;
        ++accepted;
        EXPECT_EQ(*minutes, (sign == '-' ? -1 : 1) * (h * 60 + (mm > 0 ? mm : 0))) << zone;
      }
  EXPECT_EQ(accepted, 41);
}

// The cases show that names match regardless of letter case and of blanks or tabs around them. A
// line starting with "--" is a comment, an entry whose zone is rejected is passed over, and the
// first accepted entry decides.
TEST(LookupTimeZone, Entries) {
  // A 99-character name still matches; a 100-character one is skipped.
  const std::string long_name(99, 'N');
  const std::string too_long_name(100, 'N');
  struct Case {
    const char* name;
    std::string terminal;
    std::string file;
    int result;
  } cases[] = {
      {"blanks around the =", "TERM01", "term01 = UTC+1\n", 60},
      {"tabs and case of the terminal", "Term01", "\ttErM01\t=\tUTC+5:45\t \n", 345},
      {"letter case of the zone", "TERM01", "TERM01=utc+1\n", -1},
      {"later accepted entry", "TERM01", "TERM01=utc+1\nTERM01=UTC+2\n", 120},
      {"unlisted zone passed over", "TERM01", "TERM01=UTC+2:30\nTERM01=UTC+3\n", 180},
      {"first accepted entry decides", "TERM01", "TERM01=UTC+1\nTERM01=UTC+2\n", 60},
      {"UTC gives 0", "TERM01", "TERM01=UTC\n", 0},
      {"comment", "TERM01", "--TERM01=UTC+1\n", -1},
      {"comment, then entry", "TERM01", "-- TERM01=UTC+1\nTERM01=UTC+4\n", 240},
      {"bare -- line", "TERM01", "--\nTERM01=UTC+5\n", 300},
      {"single dash is part of the name", "TERM01", "-TERM01=UTC+1\n", -1},
      {"other terminals", "TERM01", "TERM02=UTC+1\nTERM0=UTC+2\nTERM011=UTC+3\nTERM01=UTC-3\n",
       -180},
      {"zone cut at the first =", "TERM01", "TERM01=UTC+1=x\n", -1},
      {"lines without =", "TERM01", "\n[zones]\nTERM01 UTC+1\nTERM01=UTC-9:30", -570},
      {"empty file", "TERM01", "", -1},
      {"no entry", "TERM01", "TERM02=UTC+1\n", -1},
      {"99-character name", long_name, long_name + "=UTC+1\n", 60},
      {"100-character name skipped", too_long_name, too_long_name + "=UTC+1\n", -1},
      {"CR LF line ends", "TERM01", "TERM02=UTC+1\r\nTERM01 = UTC+13:45\r\n", 825},
      {"253-character pieces", "TERM01", std::string(253, 'x') + "TERM01=UTC+1\n", 60},
      {"UTC+14 stops", "TERM01", "TERM01=UTC+14\nTERM01=UTC+1\n", 840},
  };
  testing::TestSite site;
  for (auto& c : cases) {
    // Each case overwrites the same file, so each lookup sees only its own content.
    site.WriteFile("bin/work/termTimeZone.txt", c.file);
    EXPECT_EQ(LookupTimeZone(Env::Default(), c.terminal, site.Path("bin/work/termTimeZone.txt")), c.result) << c.name;
  }
}

// A missing file gives -1, the same as a file without an entry.
TEST(LookupTimeZone, MissingFile) {
  testing::TestSite site;
  EXPECT_EQ(LookupTimeZone(Env::Default(), "TERM01", site.Path("bin/work/termTimeZone.txt")), -1);
}

}  // namespace
}  // namespace kelvara
