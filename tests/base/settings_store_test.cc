/*
 * Exercises SettingsStore's load, set, insert and save cycle on files in a temporary TestSite. A
 * load splits the file into lines whatever the line ends and appends them to what the store
 * already holds. SettingsSetValue edits that line list in place, and SettingsSave writes every
 * line followed by CR LF. A successful save empties the store, so later sets and saves are refused
 * until the next load. Results are 1 for success and 0 for refusal or failure throughout.
 */
#include "base/settings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/site.h"

namespace kelvara {
namespace {

// Copies the StringList into a vector so whole contents compare with EXPECT_EQ and print on
// failure.
std::vector<std::string> LinesOf(const SettingsStore& store) {
  const StringList& lines = store.Lines();
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
  return out;
}

// Loads `content`, sets one value, saves; returns the file written.
std::string EditOnce(const std::string& content, const char* section, const char* key,
                     const std::string& value) {
  // Each call uses a fresh site; set and save must both succeed, so cases differ only in the text
  // written.
  testing::TestSite site;
  site.WriteFile("t/Ticker.Tim", content);
  SettingsStore store(Env::Default());
  store.SettingsLoad(site.Path("t/Ticker.Tim"));
  EXPECT_EQ(store.SettingsSetValue(section, key, value), 1);
  EXPECT_EQ(store.SettingsSave(site.Path("t/Ticker.Tim")), 1);
  return site.ReadFile("t/Ticker.Tim");
}

// A missing key lands before the empty line or header ending its section, else at the section's
// end. A missing section is appended after exactly one empty line, reusing an empty last line. A
// replace rewrites the whole line as key=value and touches only the first match. Header and key
// match case-sensitively, a header may have leading blanks and trailing text, and a line
// containing "=" is never a header.
TEST(SettingsStore, SetValueLineSemantics) {
  struct Case {
    const char* name;
    const char* in;
    const char* section;
    const char* key;
    const char* out;
  } cases[] = {
      {"new section after a key line", "[A]\nx=1\n", "Settings", "TickerText",
       "[A]\r\nx=1\r\n\r\n[Settings]\r\nTickerText=v\r\n"},
      {"new section after an empty last line", "[A]\nx=1\n\n", "Settings", "TickerText",
       "[A]\r\nx=1\r\n\r\n[Settings]\r\nTickerText=v\r\n"},
      {"empty file", "", "Settings", "TickerText", "\r\n[Settings]\r\nTickerText=v\r\n"},
      {"insert before the empty line ending the section",
       "[Settings]\nA=1\n\n[Other]\nB=2\n", "Settings", "TickerText",
       "[Settings]\r\nA=1\r\nTickerText=v\r\n\r\n[Other]\r\nB=2\r\n"},
      {"insert directly before the next header", "[Settings]\nA=1\n[Other]\nTickerText=x\n",
       "Settings", "TickerText", "[Settings]\r\nA=1\r\nTickerText=v\r\n[Other]\r\nTickerText=x\r\n"},
      {"insert at the end of the last section", "[Settings]\nA=1\n", "Settings", "TickerText",
       "[Settings]\r\nA=1\r\nTickerText=v\r\n"},
      {"replace loses the spacing", "[Settings]\n  TickerText \t= old value\nB=2\n", "Settings",
       "TickerText", "[Settings]\r\nTickerText=v\r\nB=2\r\n"},
      {"only the first match is replaced", "[Settings]\nTickerText=1\nTickerText=2\n", "Settings",
       "TickerText", "[Settings]\r\nTickerText=v\r\nTickerText=2\r\n"},
      {"header with leading blanks is found", "  [Settings]  ; comment\nTickerText=old\n",
       "Settings", "TickerText", "  [Settings]  ; comment\r\nTickerText=v\r\n"},
      {"a line with \"=\" is no header", "x=[Settings]\nTickerText=old\n", "Settings",
       "TickerText", "x=[Settings]\r\nTickerText=old\r\n\r\n[Settings]\r\nTickerText=v\r\n"},
      {"header match is case-sensitive", "[settings]\nTickerText=old\n", "Settings", "TickerText",
       "[settings]\r\nTickerText=old\r\n\r\n[Settings]\r\nTickerText=v\r\n"},
      {"key match is case-sensitive", "[Settings]\ntickertext=old\n", "Settings", "TickerText",
       "[Settings]\r\ntickertext=old\r\nTickerText=v\r\n"},
      {"key is cut at the first \"=\"", "[Settings]\nTickerText=a=b\nTickerText2=c\n", "Settings",
       "TickerText", "[Settings]\r\nTickerText=v\r\nTickerText2=c\r\n"},
      {"comments and blank lines kept", "; top\n\n[Settings]\n; note\n\nA=1\n", "Settings", "A",
       "; top\r\n\r\n[Settings]\r\n; note\r\n\r\nA=v\r\n"},
      {"empty key only ensures the section", "[A]\nx=1\n", "Settings", "",
       "[A]\r\nx=1\r\n\r\n[Settings]\r\n"},
  };
  for (auto& c : cases) EXPECT_EQ(EditOnce(c.in, c.section, c.key, "v"), c.out) << c.name;
}

// A missing file loads as one empty line and still returns 1, which is why the output starts with
// CR LF before the appended section.
TEST(SettingsStore, MissingFileGivesThreeLines) {
  testing::TestSite site;
  SettingsStore store(Env::Default());
  EXPECT_EQ(store.SettingsLoad(site.Path("t/ExtPres.Tim")), 1);
  EXPECT_EQ(LinesOf(store), std::vector<std::string>{""});
  EXPECT_EQ(store.SettingsSetValue("Settings", "TickerText", "Hallo Welt"), 1);
  // The failed save keeps the lines, so a later save to another path still writes them.
  EXPECT_EQ(store.SettingsSave(site.Path("t/ExtPres.Tim")), 0);  // no such directory
  EXPECT_TRUE(store.Loaded());  // a failed save keeps the store
  EXPECT_EQ(store.SettingsSave(site.Path("bin/ExtPres.Tim")), 1);
  EXPECT_EQ(site.ReadFile("bin/ExtPres.Tim"), "\r\n[Settings]\r\nTickerText=Hallo Welt\r\n");
}

// LF or CR LF, with or without a final line end, all load as the same four lines and save back
// with CR LF after each, the last included.
TEST(SettingsStore, LineEndsReadAlike) {
  testing::TestSite site;
  std::vector<std::string> expected{"[Settings]", "A=1", "", "B=2"};
  for (const char* content :
       {"[Settings]\nA=1\n\nB=2\n", "[Settings]\nA=1\n\nB=2", "[Settings]\r\nA=1\r\n\r\nB=2\r\n",
        "[Settings]\r\nA=1\r\n\r\nB=2"}) {
    site.WriteFile("f.tim", content);
    SettingsStore store(Env::Default());
    store.SettingsLoad(site.Path("f.tim"));
    EXPECT_EQ(LinesOf(store), expected) << content;
    EXPECT_EQ(store.SettingsSave(site.Path("f.tim")), 1);
    EXPECT_EQ(site.ReadFile("f.tim"), "[Settings]\r\nA=1\r\n\r\nB=2\r\n") << content;
  }
}

TEST(SettingsStore, LongPhysicalLinesAreReadWhole) {
  testing::TestSite site;
  // Each listed length is read as one line, not split, and saved back byte for byte.
  for (size_t length : {2497u, 2498u, 2499u, 5000u, 100000u}) {
    std::string line(length, 'x');
    site.WriteFile("long.tim", line + "\r\nB=2\r\n");
    SettingsStore store(Env::Default());
    store.SettingsLoad(site.Path("long.tim"));
    EXPECT_EQ(LinesOf(store), (std::vector<std::string>{line, "B=2"})) << length;
    // Saved back unchanged.
    ASSERT_EQ(store.SettingsSave(site.Path("long.tim")), 1);
    EXPECT_EQ(site.ReadFile("long.tim"), line + "\r\nB=2\r\n") << length;
  }
}

// A line break inside a value would end the key's line and start lines of
// its own (keys, sections): it becomes a blank.
TEST(SettingsStore, LineBreaksInAValueBecomeBlanks) {
  // Neighbouring lines must come back untouched: each CR and each LF becomes one blank, so
  // "a\r\nb" is stored as "a  b" and no key or [Farben] section is added.
  const std::string before = "[Settings]\r\nSpeed=3\r\nTickerText=alt\r\n\r\n[Farben]\r\nText=1\r\n";
  struct Case {
    const char* value;
    const char* line;
  } cases[] = {
      {"a\nSpeed=9\n[Farben]\nText=2", "TickerText=a Speed=9 [Farben] Text=2"},
      {"a\r\nb", "TickerText=a  b"},
      {"\r", "TickerText= "},
      {"\n\n", "TickerText=  "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EditOnce(before, "Settings", "TickerText", c.value),
              "[Settings]\r\nSpeed=3\r\n" + std::string(c.line) +
                  "\r\n\r\n[Farben]\r\nText=1\r\n")
        << c.line;
}

TEST(SettingsStore, LongValueReplacedWhole) {
  testing::TestSite site;
  SettingsStore store(Env::Default());
  // Loading a missing path leaves one empty line, so the section and key follow it.
  store.SettingsLoad(site.Path("bin/T.Tim"));
  ASSERT_EQ(store.SettingsSetValue("Settings", "TickerText", "short"), 1);
  std::string long_value(6000, 'L');
  ASSERT_EQ(store.SettingsSetValue("Settings", "TickerText", long_value), 1);
  EXPECT_EQ(LinesOf(store), (std::vector<std::string>{"", "[Settings]", "TickerText=" + long_value}));
  ASSERT_EQ(store.SettingsSave(site.Path("bin/T.Tim")), 1);
  EXPECT_EQ(site.ReadFile("bin/T.Tim"), "\r\n[Settings]\r\nTickerText=" + long_value + "\r\n");
}

TEST(SettingsStore, States) {
  testing::TestSite site;
  SettingsStore store(Env::Default());
  // Empty: nothing to set; a save creates an empty file.
  EXPECT_EQ(store.SettingsSetValue("Settings", "A", "1"), 0);
  EXPECT_EQ(store.SettingsSave(site.Path("bin/empty.tim")), 1);
  EXPECT_TRUE(site.Exists("bin/empty.tim"));
  EXPECT_EQ(site.ReadFile("bin/empty.tim"), "");
  // That save left nothing to save, so the repeat returns 0.
  EXPECT_EQ(store.SettingsSave(site.Path("bin/empty.tim")), 0);

  // Loaded, saved, then refused until the next load.
  site.WriteFile("bin/s.tim", "[Settings]\nA=1\n");
  store.SettingsLoad(site.Path("bin/s.tim"));
  EXPECT_TRUE(store.Loaded());
  EXPECT_EQ(store.SettingsSetValue("Settings", "A", "2"), 1);
  EXPECT_EQ(store.SettingsSave(site.Path("bin/s.tim")), 1);
  // The successful save drops the lines; sets and saves to any path are refused and the file keeps
  // A=2.
  EXPECT_FALSE(store.Loaded());
  EXPECT_FALSE(store.Lines().Exists());
  EXPECT_EQ(store.SettingsSetValue("Settings", "A", "3"), 0);
  EXPECT_EQ(store.SettingsSave(site.Path("bin/s.tim")), 0);
  EXPECT_EQ(store.SettingsSave(site.Path("bin/other.tim")), 0);
  EXPECT_EQ(site.ReadFile("bin/s.tim"), "[Settings]\r\nA=2\r\n");
  EXPECT_FALSE(site.Exists("bin/other.tim"));

  // A load (even of a missing file) allows a save again.
  store.SettingsLoad(site.Path("bin/missing.tim"));
  // The missing file's single empty line saves as just CR LF.
  EXPECT_EQ(store.SettingsSave(site.Path("bin/missing.tim")), 1);
  EXPECT_EQ(site.ReadFile("bin/missing.tim"), "\r\n");
}

TEST(SettingsStore, LoadAppendsToWhatIsHeld) {
  testing::TestSite site;
  site.WriteFile("a.tim", "A=1\n");
  site.WriteFile("b.tim", "B=2\n");
  SettingsStore store(Env::Default());
  store.SettingsLoad(site.Path("a.tim"));
  store.SettingsLoad(site.Path("b.tim"));
  // The second load does not clear the store; its lines follow the first file's.
  EXPECT_EQ(LinesOf(store), (std::vector<std::string>{"A=1", "B=2"}));
}

TEST(SettingsStore, FindSectionAndInsertLinePositions) {
  testing::TestSite site;
  site.WriteFile("p.tim", "x\n[Eins]\na=1\n[Zwei]\n");
  SettingsStore store(Env::Default());
  store.SettingsLoad(site.Path("p.tim"));
  int position = -7;
  // Positions are zero-based line indexes: "[Zwei]" at index 3 gives 4, the line after the header.
  EXPECT_EQ(store.SettingsFindSection("Zwei", position), 1);
  EXPECT_EQ(position, 4);
  // An absent section returns 0 and leaves position as it was.
  EXPECT_EQ(store.SettingsFindSection("Drei", position), 0);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(store.SettingsFindSection("Eins", position), 1);
  EXPECT_EQ(position, 2);
  // InsertLine puts the text at position and advances it by one, so b=2 and c=3 keep their order
  // before a=1.
  EXPECT_EQ(store.SettingsInsertLine("b=2", position), 1);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(store.SettingsInsertLine("c=3", position), 1);
  EXPECT_EQ(position, 4);
  position = 0;
  // Position 0 inserts before the first line.
  store.SettingsInsertLine("first", position);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(LinesOf(store),
            (std::vector<std::string>{"first", "x", "[Eins]", "b=2", "c=3", "a=1", "[Zwei]"}));
}

}  // namespace
}  // namespace kelvara
