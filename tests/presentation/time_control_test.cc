/*
 * Tests for the time-control text built from a Gueltigkeit record. The text is a header naming
 * type, Exc, profile and the two dates, followed after "VonBis=" by one entry per day. Each entry
 * is the weekday digit (1 Monday to 7 Sunday) plus, in modes 1 and 2, a four-digit from time and a
 * four-digit to time. Mode 1 repeats the record's times every day, mode 2 spans the first start to
 * the last end, and every other mode writes weekday digits alone. CapGueltigkeit runs first to
 * fill open ends and cap long periods, WeekdayOf supplies the first weekday, and BuildTimeControl
 * adds a day-count log line.
 */
#include "presentation/time_control.h"

#include <gtest/gtest.h>

#include <string>

#include "support/site.h"

namespace kelvara {
namespace {

const std::string kHead1 =
    "Typ=3 Exc=\"Feiertage\" Prof=\"FT2027\" Start=\"01012027\" Ende=\"03012027\" VonBis=";

// Tage counts the days after the start, so the text holds Tage + 1 entries: 1 to 3 January 2027
// with Tage 2 gives three.
Gueltigkeit Make(std::string start, std::string ende, std::string von, std::string bis,
                 int32_t tage, int32_t modus) {
  Gueltigkeit g;
  g.StartDatum = start;
  g.EndeDatum = ende;
  g.StartZeit = von;
  g.EndeZeit = bis;
  g.Tage = tage;
  g.Modus = modus;
  return g;
}

// The time control goes out as one command answered with 200.
void ExpectEntry(const CommandItem& item, const std::string& command) {
  EXPECT_EQ(item.expected, 200);
  EXPECT_EQ(item.text, command);
  EXPECT_EQ(item.follow_up, FollowUp::kNone);
}

// The part of the text after "VonBis=".
std::string Entries(const std::string& text) {
  size_t p = text.find("VonBis=");
  // 7 is the length of "VonBis="; a text without the marker returns a sentinel, so the comparison
  // fails instead of substr throwing.
  return p == std::string::npos ? "<no VonBis>" : text.substr(p + 7);
}

TEST(TimeControlText, WorkedExampleModeOne) {
  Gueltigkeit g = Make("01012027", "03012027", "0700", "1800", 2, 1);
  std::string text = TimeControlText("3", "Feiertage", "FT2027", g, WeekdayOf(g.StartDatum));
  // 1 January 2027 is a Friday, so the three entries carry 5, 6 and 7, each followed by 0700 and
  // 1800.
  EXPECT_EQ(text, kHead1 + "507001800607001800707001800");
  // 76 header characters plus three 9-character entries give 103.
  EXPECT_EQ(text.size(), 103u);
  // The command is TIMECTRL, then the CRC of the text in hex, the decimal length and the text
  // itself.
  ExpectEntry(TimeControlEntry(text), "TIMECTRL b165 103 " + text);
}

TEST(TimeControlText, WorkedExampleModeTwo) {
  Gueltigkeit g = Make("01012027", "03012027", "0800", "1700", 2, 2);
  std::string text = TimeControlText("5", "Willkommen", "Empfang", g, WeekdayOf(g.StartDatum));
  // In mode 2 the first day runs from its start time to 2359, a middle day from 0000 to 2359, and
  // the last day from 0000 to the end time.
  EXPECT_EQ(text,
            "Typ=5 Exc=\"Willkommen\" Prof=\"Empfang\" Start=\"01012027\" Ende=\"03012027\" "
            "VonBis=508002359600002359700001700");
  EXPECT_EQ(text.size(), 105u);
  ExpectEntry(TimeControlEntry(text), "TIMECTRL 854d 105 " + text);
}

TEST(TimeControlText, ModeTwoShapes) {
  // One day: its own start and end.
  EXPECT_EQ(Entries(TimeControlText("5", "W", "P", Make("01012027", "01012027", "0800", "1700", 0, 2), 5)),
            "508001700");
  // Two days: first and last, no middle day.
  EXPECT_EQ(Entries(TimeControlText("5", "W", "P", Make("01012027", "02012027", "0800", "1700", 1, 2), 5)),
            "508002359600001700");
  // Four days: two middle days.
  EXPECT_EQ(Entries(TimeControlText("5", "W", "P", Make("01012027", "04012027", "0800", "1700", 3, 2), 5)),
            "508002359600002359700002359100001700");
}

TEST(TimeControlText, OtherModeWritesWeekdaysOnly) {
  // Modes 0, 3 and -1 all take the weekday-only branch: seven days from a Friday give 5671234,
  // with no times.
  for (int modus : {0, 3, -1}) {
    Gueltigkeit g = Make("01012027", "07012027", "0800", "1700", 6, modus);
    EXPECT_EQ(Entries(TimeControlText("2", "*none", "P", g, 5)), "5671234") << modus;
  }
}

TEST(TimeControlText, WeekdayWrapsFromSundayToMonday) {
  Gueltigkeit g = Make("05012025", "06012025", "0700", "1800", 1, 1);
  int wochentag = WeekdayOf(g.StartDatum);
  ASSERT_EQ(wochentag, 7);
  // Sunday, 7, is followed by Monday, 1, not by 8.
  EXPECT_EQ(Entries(TimeControlText("3", "X", "P", g, wochentag)), "707001800107001800");
}

TEST(TimeControlText, EmptyStartTimeStaysEmpty) {
  Gueltigkeit g = Make("01012027", "02012027", "", "2359", 1, 1);
  // An empty start time adds nothing, so each entry is the weekday digit and 2359, five characters
  // instead of nine.
  EXPECT_EQ(Entries(TimeControlText("3", "X", "P", g, 5)), "5235962359");
}

TEST(TimeControlText, DaysBelowZeroGiveNoEntries) {
  // A negative day count gives no entries at all, while the header keeps both dates as given.
  Gueltigkeit g = Make("10012027", "05012027", "0700", "1800", -5, 1);
  CapGueltigkeit(g);  // the end date is set, so nothing is capped
  EXPECT_EQ(g.Tage, -5);
  EXPECT_EQ(g.EndeDatum, "05012027");
  std::string text = TimeControlText("3", "Feiertage", "FT2027", g, WeekdayOf(g.StartDatum));
  EXPECT_EQ(text,
            "Typ=3 Exc=\"Feiertage\" Prof=\"FT2027\" Start=\"10012027\" Ende=\"05012027\" VonBis=");
}

TEST(TimeControlEntry, CrcWithoutLeadingZeros) {
  Gueltigkeit g = Make("01012027", "01012027", "0800", "1700", 0, 0);
  std::string text = TimeControlText("4", "News", "P434", g, 5);
  ASSERT_EQ(text.size(), 70u);
  // The CRC is written in hex without padding, here as one digit; 70 is the 69-character header
  // plus the single weekday digit of mode 0.
  ExpectEntry(TimeControlEntry(text), "TIMECTRL d 70 " + text);
}

// With no end date, or 01010001 as the end, the period becomes 731 days. More than 731 days is cut
// to 731 with the end two years after the start, while exactly 731 stays. The day of the month is
// kept even where the later year lacks it, and the last two cases pin the text produced past year
// 9999 and for an empty start.
TEST(CapGueltigkeit, OpenEndsAndCap) {
  struct Case {
    const char* name;
    Gueltigkeit in;
    int32_t tage;
    const char* ende;
  } cases[] = {
      {"no end date", Make("15032025", "", "0700", "1800", 0, 1), 731, "15032027"},
      {"open-end marker", Make("15032025", "01010001", "0700", "1800", -739000, 1), 731, "15032027"},
      {"800 days", Make("01012027", "11032029", "0700", "1800", 800, 1), 731, "01012029"},
      {"29 February kept", Make("29022024", "", "0700", "1800", 0, 1), 731, "29022026"},
      {"exactly 731 days", Make("01012027", "02012029", "0700", "1800", 731, 1), 731, "02012029"},
      {"732 days", Make("01012027", "03012029", "0700", "1800", 732, 1), 731, "01012029"},
      {"ordinary", Make("01012027", "03012027", "0700", "1800", 2, 1), 2, "03012027"},
      {"year 9999 carries", Make("31129999", "", "", "", 0, 1), 731, "31130001"},
      {"no start date", Make("", "", "", "", 0, 1), 731, "00000002"},
  };
  for (auto& c : cases) {
    Gueltigkeit g = c.in;
    CapGueltigkeit(g);
    EXPECT_EQ(g.Tage, c.tage) << c.name;
    EXPECT_EQ(g.EndeDatum, c.ende) << c.name;
    EXPECT_EQ(g.StartDatum, c.in.StartDatum) << c.name;
  }
}

TEST(CapGueltigkeit, OpenEndGives732Entries) {
  Gueltigkeit g = Make("15032025", "", "0700", "1800", 0, 1);
  CapGueltigkeit(g);
  int wochentag = WeekdayOf(g.StartDatum);
  ASSERT_EQ(wochentag, 6);  // a Saturday
  std::string entries = Entries(TimeControlText("3", "X", "P", g, wochentag));
  ASSERT_EQ(entries.size(), 732u * 9);
  for (size_t i = 0; i < 732; ++i) {
    // From a Saturday, entry i has weekday (5 + i) % 7 + 1: 6, then 7, then 1.
    std::string expected = std::to_string((5 + i) % 7 + 1) + "07001800";
    ASSERT_EQ(entries.substr(i * 9, 9), expected) << "day " << i;
  }
}

TEST(WeekdayOf, CalendarAndNormalisedDates) {
  struct Case {
    const char* date;
    int weekday;
  } cases[] = {
      {"01012027", 5},  // Friday
      {"29022024", 4},  // leap day, Thursday
      {"05012025", 7},  // Sunday
      {"06012025", 1},  // Monday
      {"01011970", 4},
      {"19012038", 2},
      {"01010001", 1},
      {"15062500", 2},  // beyond the 32-bit time range
      {"00012027", 4},  // day 0: 31 December 2026
      {"32122026", 5},  // day 32: 1 January 2027
      {"31042025", 4},  // 1 May 2025
      {"29022025", 6},  // 1 March 2025
      {"01132026", 5},  // month 13: January 2027
      {"01002027", 2},  // month 0: December 2026
      {"00000000", 2},  // 30 November of the year before year 0
      {"", 1},
      {"0101202", 1},
      {"010120270", 1},
      {"0101202x", 1},
      {"-1012027", 1},
  };
  // Day 0 and month 0 roll back while day 32 and month 13 roll forward, as the dated cases show;
  // any text that is not exactly eight digits gives 1.
  for (auto& c : cases) EXPECT_EQ(WeekdayOf(c.date), c.weekday) << '"' << c.date << '"';
}

TEST(BuildTimeControl, LogsDayCountAndReturnsCommandText) {
  testing::TestSite site;
  Output out(Env::Default());
  out.SetLogPaths(site.Path("Quorivant_php/log/TermCommLog.txt"),
                  site.Path("Quorivant_php/log/TermCommLog.bak"));
  struct {
    std::string Befehlstext;
  } ctx;

  Gueltigkeit g = Make("01012027", "11032029", "0700", "1800", 800, 1);
  CapGueltigkeit(g);
  ctx.Befehlstext = BuildTimeControl(out, "03", "Feiertage", "FT2027", g, WeekdayOf(g.StartDatum));
  // 800 days are capped to 731, so the log line counts 732 entries.
  EXPECT_EQ(site.Log(), "Anzahl Tage: 732\n");
  EXPECT_EQ(ctx.Befehlstext,
            TimeControlText("03", "Feiertage", "FT2027", g, 5));
  const std::string head =
      "Typ=03 Exc=\"Feiertage\" Prof=\"FT2027\" Start=\"01012027\" Ende=\"01012029\" VonBis=";
  EXPECT_EQ(ctx.Befehlstext.substr(0, head.size()), head);
  EXPECT_EQ(Entries(ctx.Befehlstext).size(), 732u * 9);

  // Without CapGueltigkeit the negative day count is passed through, logged as 0 days, and yields
  // an empty entry list.
  g = Make("10012027", "05012027", "0700", "1800", -1, 1);
  ctx.Befehlstext = BuildTimeControl(out, "03", "Feiertage", "FT2027", g, 7);
  EXPECT_EQ(site.Log(), "Anzahl Tage: 732\nAnzahl Tage: 0\n");
  EXPECT_EQ(Entries(ctx.Befehlstext), "");
}

}  // namespace
}  // namespace kelvara
