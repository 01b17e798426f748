// Profile, module and design downloads (types 2 to 7) end to end: the real
// binary against the terminal simulator, the ODBC rig and Info-ZIP.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "support/unzip.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

// --- Site set-up ------------------------------------------------------------

const char* KindDir(int typ) {
  // Maps a download type to its module directory below zusatzmodule. Every type other than 2 to 6
  // falls to the ticker directory, so both 7 and any unexpected number land there.
  switch (typ) {
    case 2: return "kundendesign";
    case 3: return "internepraesentationen";
    case 4: return "externepraesentationen";
    case 5: return "welcomeboard";
    case 6: return "newsboard";
    default: return "ticker";
  }
}

// One presentation item on the site: its source file and the download-list
// entry that gives it its validity.
struct Item {
  int typ;
  std::string profil;
  std::string basis;
  std::string dir;     // below ROOT: "zusatzmodule/<kind>"
  std::string name;    // basis + extension
  std::string quelle;  // the fifth argument, relative to the working directory
  std::string bytes;   // the source file's contents

  // Joined with "/" for the site's file calls, while quelle names the same file with backslashes,
  // as the job receives it.
  std::string SourcePath() const { return dir + "/" + name; }
};

Item AddItem(E2E& e, int typ, const std::string& profil, const std::string& basis, int from,
             std::optional<int> to) {
  Item item;
  item.typ = typ;
  item.profil = profil;
  item.basis = basis;
  item.dir = std::string("zusatzmodule/") + KindDir(typ);
  // Only the logo (type 2) has a bitmap source. Every other type's source is a module with ".exc",
  // e.g. basis "Modul3" gives "Modul3.exc".
  item.name = basis + (typ == 2 ? ".bmp" : ".exc");
  // Two levels up from the working directory, with backslashes; the sequence test expects this
  // exact string in the job's log as SFile.
  item.quelle = std::string("..\\..\\zusatzmodule\\") + KindDir(typ) + "\\" + item.name;
  item.bytes = SourceBytes(basis, 1300);
  // The source file is written to the site before the download-list entry is added, so it exists
  // when the job is started later.
  e.site.WriteFile(item.SourcePath(), item.bytes);
  DownloadEntry entry;
  entry.name = profil;
  entry.typ = typ;
  entry.terminal = e.address;
  // from and to are day offsets that the rig turns into dates. An empty to leaves the entry's end
  // unset, which the time-control test uses for open periods.
  entry.from = e.rig.Day(from);
  if (to) entry.to = e.rig.Day(*to);
  e.rig.AddDownload(entry);
  return item;
}

// Sorted, so comparisons with expected lists do not depend on the directory iteration order.
Strings ListDir(const TestSite& site, const std::string& dir) {
  Strings names;
  for (const auto& f : fs::directory_iterator(site.Path(dir))) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A received package written to a file and opened with Info-ZIP's unzip.
struct Package {
  // Always writes to the one file "received.zip" in the site, so a second Package in the same site
  // replaces the first one's bytes.
  Package(const TestSite& site, const std::string& bytes) : path(site.Path("received.zip")) {
    site.WriteFile("received.zip", bytes);
  }
  Strings Entries() const { return ZipEntries(path); }
  std::string Extract(const std::string& entry) const { return ZipEntry(path, entry); }
  std::string path;
};

// --- Command sequences per type ----------------------------------------------

struct SequenceCase {
  const char* label;
  std::string address;
  const char* typ_text;  // the third argument
  int typ;
  bool module_held;  // the terminal already holds the module
  bool debug = false;
};

// Lets gtest print a case by its label in failure messages.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.label; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, CommandsFilesLogAndStatus) {
  const SequenceCase& c = GetParam();
  // Each case has its own terminal address, so the cases do not share simulator state or a status
  // row.
  E2E e(c.address);
  // From tomorrow to three days on: not yet running, three day entries.
  Item item = AddItem(e, c.typ, "Prof" + std::to_string(c.typ), "Modul" + std::to_string(c.typ),
                      1, 3);
  // The simulator already stores the module under exc/, so the job's module query finds it and no
  // module download is expected.
  if (c.module_held) e.sim.PutFile("exc/" + item.name, "held before");
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  // The debug flag is passed on; the two console messages checked next appear only with it.
  ProcessResult r = e.Run(c.typ_text, item.profil, item.quelle, c.debug);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();
  EXPECT_EQ(r.out.find("Befehlsfolge festlegen.\n") != std::string::npos, c.debug) << r.out;
  EXPECT_EQ(r.out.find("Modul im Terminal bereits vorhanden! \n") != std::string::npos,
            c.debug && c.module_held)
      << r.out;

  // Types 3 to 7 carry a module, and types 2 and 5 to 7 carry a package. So 3 and 4 send only a
  // module, 2 sends only a package, and 5 to 7 send both.
  const bool has_module = c.typ >= 3;
  const bool has_package = c.typ == 2 || c.typ >= 5;
  const std::string prf_name = item.profil + ".prf";
  // Empty when the simulator received nothing under prf; this is checked before the package bytes
  // are used.
  const std::string prf = e.sim.Received("prf", prf_name);

  // The expected commands are built in the job's order: login, module query, module download if
  // the module is missing, package download, and time control last.
  Strings expected = Login();
  if (has_module) {
    expected.push_back(std::string("QRYEXC TYP=") + c.typ_text + " " + item.name);
    // A held module leaves just the QRYEXC query; a missing one adds the full download sequence
    // for the module bytes.
    if (!c.module_held)
      expected = With(expected, DownloadCommands("EXC", c.typ_text, item.name, item.bytes));
  }
  if (has_package) {
    ASSERT_FALSE(prf.empty()) << e.sim.Log();
    // The first four bytes must be the ZIP local-file header signature, so the terminal received
    // an archive and not the raw source.
    EXPECT_EQ(prf.substr(0, 4), std::string("PK\x03\x04"));
    expected = With(expected, DownloadCommands("PRF", c.typ_text, prf_name, prf));
  } else {
    EXPECT_FALSE(e.sim.Exists("prf/" + prf_name));
  }
  // The logo has no module, so its time control names "*none" where other types give the module's
  // base name.
  std::string exc = c.typ == 2 ? "*none" : item.basis;
  // Days 1 to 3 inclusive make three day entries, matching "Anzahl Tage: 3" in the log.
  expected.push_back(TimeControlCommand(TimeControlText(
      c.typ_text, exc, item.profil, e.rig.DayDigits(1), e.rig.DayDigits(3), 3)));
  EXPECT_EQ(e.sim.Commands(), expected) << e.sim.Log();
  // One connection, one greeting, one login for the whole job.
  EXPECT_EQ(e.sim.Connections(1), 1);

  if (has_module) {
    // A held module keeps its earlier contents, which shows that no download overwrote it.
    EXPECT_EQ(e.sim.Received("exc", item.name), c.module_held ? "held before" : item.bytes);
  }

  // The generated package is removed; the source file always stays.
  EXPECT_FALSE(e.site.Exists(item.dir + "/" + prf_name));
  // The source is byte-for-byte unchanged after the run.
  EXPECT_EQ(e.site.ReadFile(item.SourcePath()), item.bytes);
  // Module-only types leave exactly the source in the module directory: no package files and no
  // staging directory.
  if (c.typ == 3 || c.typ == 4) {
    EXPECT_EQ(ListDir(e.site, item.dir), Strings{item.name});
  }

  std::string log = e.LastRunLog();
  // The source directory with a trailing backslash, as the log shows it in the SFilePatch line.
  std::string dir = std::string("..\\..\\zusatzmodule\\") + KindDir(c.typ) + "\\";
  // The block is searched for as one string, so the order of its lines and their exact spacing
  // both count.
  EXPECT_NE(log.find(StrFormat("-->Download Kundendesign Typ %d\n", c.typ) +
                     "            Profile : " + item.profil + "\n" +
                     "----------- SFile : " + item.quelle + "\n" +
                     "            SFilePatch : " + dir + "\n" +
                     "            SFileName : " + item.name + "\n" +
                     "----------- ExcName : " + item.basis + "\n" + "Anzahl Tage: 3\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("   Laden der Zeitsteuerung\n"), std::string::npos) << log;
  EXPECT_NE(log.find("------------------------- \n\n"), std::string::npos) << log;
  const bool says_held = log.find("   Modul im Terminal bereits vorhanden!\n") != std::string::npos;
  const bool says_551 =
      log.find("   unerwartete Antwort v. Terminal : 551\n") != std::string::npos;
  // Exactly one of the two query outcomes is logged: the presence message for a held module, or
  // the 551 answer logged as unexpected when a module type's module is missing.
  EXPECT_EQ(says_held, c.module_held) << log;
  EXPECT_EQ(says_551, has_module && !c.module_held) << log;

  // TrmDac is back to 0 after the run, and TrmDtp holds the type that was run.
  RowState row = e.Status();
  EXPECT_EQ(row.TrmDtp, c.typ);
  EXPECT_EQ(row.TrmDac, 0);
  if (c.module_held) {
    // The module query wrote "present, 100 %", and nothing failed later.
    EXPECT_EQ(row.TrmDst, std::optional<int>(0));
    EXPECT_EQ(row.TrmDpg, 100);
  }
}

// Each case has its own slot in the address block, and the label becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Types, SequenceTest,
    ::testing::Values(SequenceCase{"Logo", Address(Block::kProfileDownload, 1), "2", 2, false},
                      SequenceCase{"InternalHeld", Address(Block::kProfileDownload, 2), "3", 3, true, true},
                      SequenceCase{"InternalMissing", Address(Block::kProfileDownload, 3), "3", 3, false},
                      SequenceCase{"ExternalHeld", Address(Block::kProfileDownload, 4), "4", 4, true},
                      SequenceCase{"ExternalMissing", Address(Block::kProfileDownload, 5), "4", 4, false},
                      SequenceCase{"WelcomeHeld", Address(Block::kProfileDownload, 6), "5", 5, true},
                      SequenceCase{"WelcomeMissing", Address(Block::kProfileDownload, 7), "5", 5, false, true},
                      SequenceCase{"NewsMissing", Address(Block::kProfileDownload, 8), "6", 6, false},
                      SequenceCase{"TickerMissing", Address(Block::kProfileDownload, 9), "7", 7, false},
                      SequenceCase{"TickerHeld", Address(Block::kProfileDownload, 10), "7", 7, true},
                      // The third argument as given is the type text everywhere.
                      SequenceCase{"LogoTypeText02", Address(Block::kProfileDownload, 11), "02", 2, false},
                      SequenceCase{"WelcomeTypeText05", Address(Block::kProfileDownload, 12), "05", 5, false}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.label; });

// --- Validity normalisation as the terminal receives it -----------------------

TEST(ProfileDownloadTest, TimeControlOfRunningAndOpenPeriods) {
  struct Case {
    const char* label;
    int from;
    std::optional<int> to;
    int start;  // expected first day, as an offset from today
    std::optional<int> end;  // expected last day; nullopt: two years after the start
    int entries;
  };
  // Worked example "running": from -5 to 2 is sent from -1 to 2, so four day entries. An open end
  // from today covers the start plus two years, 732 entries. An 800-day period is capped to the
  // same 732 entries.
  const Case cases[] = {
      // Began five days ago: the terminal gets it from yesterday on.
      {"running", -5, 2, -1, 2, 4},
      {"starts today", 0, 0, 0, 0, 1},
      {"open end from today", 0, std::nullopt, 0, std::nullopt, 732},
      {"running open end", -5, std::nullopt, -1, std::nullopt, 732},
      // More than 731 days: capped, the end replaced by the two-year date.
      {"800 days", 0, 800, 0, std::nullopt, 732},
  };
  // Addresses start at slot 20, so these cases do not meet the sequence cases in slots 1 to 12 or
  // the later tests from slot 30 on.
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(Address(Block::kProfileDownload, n++));
    Item item = AddItem(e, 3, "Zeit", "Zeitmodul", c.from, c.to);
    // The module is held, so no module download is sent and the time control is the final command.
    e.sim.PutFile("exc/" + item.name, "held");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("3", item.profil, item.quelle);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;

    std::string start = e.rig.DayDigits(c.start);
    // Without an expected end, the end is the date two years after the start.
    std::string end = c.end ? e.rig.DayDigits(*c.end) : TwoYearsOn(start);
    std::string text = TimeControlText("3", "Zeitmodul", "Zeit", start, end, c.entries);
    Strings commands = e.sim.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), TimeControlCommand(text));
    // The logged day count must match the entries in the time-control text.
    EXPECT_NE(e.LastRunLog().find(StrFormat("Anzahl Tage: %d\n", c.entries)), std::string::npos);
  }
}

// --- Package contents through Info-ZIP -----------------------------------------

TEST(ProfileDownloadTest, WelcomeBoardPackageHoldsBoardTextAndStartFile) {
  E2E e(Address(Block::kProfileDownload, 30));
  Item item = AddItem(e, 5, "Empfang", "Willkommen", 1, 3);
  // This line's name and type match the profile, so its text goes into the package with the
  // alignment "center".
  e.rig.AddTextLine({.name = "Empfang", .typ = 5, .number = 1,
                     .text = "Preise <b>+5%</b> & mehr", .alignment = "center"});
  // A line of another design and another type stays out.
  e.rig.AddTextLine({.name = "Andere", .typ = 5, .number = 1, .text = "nicht", .alignment = "left"});
  e.rig.AddTextLine({.name = "Empfang", .typ = 6, .number = 1, .text = "nicht", .alignment = "left"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("5", item.profil, item.quelle);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

  Package p(e.site, e.sim.Received("prf", "Empfang.prf"));
  // The text file comes first in the archive, then ExtPres.Tim.
  EXPECT_EQ(p.Entries(), (Strings{"Willkommen.txt", "ExtPres.Tim"}));
  // Worked example: "<" becomes %26lt, ">" %26gt, "+" %2B, "%" %25 and "&" %26. The welcome board
  // wraps the line in the size-64 font.
  EXPECT_EQ(p.Extract("Willkommen.txt"),
            "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>"
            "Preise %26ltb%26gt%2B5%25%26lt/b%26gt %26 mehr</FONT></p>");
  // PrgName takes the module's base name with ".exe".
  EXPECT_EQ(p.Extract("ExtPres.Tim"), "[ExtPres]\nPrgName=Willkommen.exe\nTimeOut=3\n");
  // The package files stay beside the module; only the archive is removed.
  EXPECT_EQ(ListDir(e.site, item.dir), (Strings{"ExtPres.Tim", "Willkommen.exc", "Willkommen.txt"}));
}

TEST(ProfileDownloadTest, TickerPackageCarriesTickerTextInModuleSettings) {
  // The three high bytes become a space, a comma and an apostrophe, "<<" becomes a double quote,
  // and the trailing carriage return is dropped.
  const std::string ticker = std::string("Heute\xB7geschlossen\xA6 morgen \xB9offen\xB9 <<ja<<\r");
  // The converted text is wrapped in quotes; any quotes inside it stay as they are.
  const std::string value = "TickerText=\"Heute geschlossen, morgen 'offen' \"ja\"\"";
  struct Case {
    const char* label;
    std::string address;
    std::optional<std::string> settings;  // the module's .Tim before the run
    std::string expected;
  };
  // An existing TickerText is replaced in place, and the other keys and sections are kept as they
  // were.
  const Case cases[] = {
      {"existing key replaced", Address(Block::kProfileDownload, 31),
       "[Settings]\r\nSpeed=3\r\nTickerText=alt\r\n\r\n[Farbe]\r\nRot=1\r\n",
       "[Settings]\r\nSpeed=3\r\n" + value + "\r\n\r\n[Farbe]\r\nRot=1\r\n"},
      // No settings file: the store starts from one empty line.
      {"no settings file", Address(Block::kProfileDownload, 32), std::nullopt, "\r\n[Settings]\r\n" + value + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(c.address);
    Item item = AddItem(e, 7, "Laufband", "Ticker", 1, 3);
    // Only the first case writes a settings file; the second starts without one.
    if (c.settings) e.site.WriteFile(item.dir + "/Ticker.Tim", *c.settings);
    e.rig.AddTextLine({.name = "Laufband", .typ = 7, .number = 1, .text = ticker, .alignment = ""});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("7", item.profil, item.quelle);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

    Package p(e.site, e.sim.Received("prf", "Laufband.prf"));
    EXPECT_EQ(p.Entries(), Strings{"Ticker.Tim"});
    EXPECT_EQ(p.Extract("Ticker.Tim"), c.expected);
    // The module's own .Tim file holds the same bytes as the packaged copy.
    EXPECT_EQ(e.site.ReadFile(item.dir + "/Ticker.Tim"), c.expected);
  }
}

TEST(ProfileDownloadTest, LogoPackageHoldsTheBitmap) {
  E2E e(Address(Block::kProfileDownload, 33));
  Item item = AddItem(e, 2, "Firma", "Logo", 1, 3);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("2", item.profil, item.quelle);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

  Package p(e.site, e.sim.Received("prf", "Firma.prf"));
  EXPECT_EQ(p.Entries(), Strings{"Logo.bmp"});
  EXPECT_EQ(p.Extract("Logo.bmp"), item.bytes);
  // Only the bitmap remains in the directory: the archive and the staging directory are gone.
  EXPECT_EQ(ListDir(e.site, item.dir), Strings{"Logo.bmp"});
}

// --- Fatal ends of the job -----------------------------------------------------

TEST(ProfileDownloadTest, FatalEndsStopBeforeTheTerminalAndClearTheActiveMark) {
  enum class Fault { kNoEntry, kReadError, kNoArchiver, kArchiverFails };
  struct Case {
    const char* label;
    std::string address;
    int typ;
    Fault fault;
    int result;
    std::string console;  // expected in standard output
    std::string last_log_line;
    std::string failure;  // the failure line behind "kelvara: <terminal>: "
  };
  const Case cases[] = {
      {"no entry", Address(Block::kProfileDownload, 40), 5, Fault::kNoEntry, 100,
       "Profil in Datenbank nicht gefunden \n", "Profil in Datenbank nicht gefunden --> Abbruch",
       "database: the profile \"Fatal\" of type 5 is not in the download list "
       "VEDIDIVI.G2006DatDnlLst of the terminal's tenant (result 100)"},
      {"read error", Address(Block::kProfileDownload, 41), 3, Fault::kReadError, -1,
       "Fehler beim Lesen der Profildaten : -1\n",
       "Profil in Datenbank nicht gefunden --> Abbruch",
       "database: cannot read the profile \"Fatal\" from the download list (result -1)"},
      {"no archiver, board", Address(Block::kProfileDownload, 42), 5, Fault::kNoArchiver, -1,
       "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n",
       "Profile konnte nicht erzeugt werden: -1",
       "archiver: cannot build the package Fatal.prf: its files could not be staged, or the "
       "archiver ARCHIVER could not be run or was ended by a signal (result -1)"},
      {"no archiver, logo", Address(Block::kProfileDownload, 43), 2, Fault::kNoArchiver, -1,
       "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n",
       "Logo-Prf konnte nicht erzeugt werden: -1",
       "archiver: cannot build the package Fatal.prf: its files could not be staged, or the "
       "archiver ARCHIVER could not be run or was ended by a signal (result -1)"},
      {"archiver fails, ticker", Address(Block::kProfileDownload, 44), 7, Fault::kArchiverFails, 18,
       "Programm beendet \n", "Profile konnte nicht erzeugt werden: 18",
       "archiver: cannot build the package Fatal.prf: the archiver ended with exit status 18 "
       "(result 18)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(c.address);
    Item item = AddItem(e, c.typ, "Fatal", "Fatalmodul", 1, 3);
    // Emptying the list gives "not found" (100), dropping the table gives a read error (-1),
    // removing zip.exe means the archiver cannot run (-1), and the failing archiver exits with 18.
    switch (c.fault) {
      case Fault::kNoEntry: e.rig.Exec("DELETE FROM G2006DatDnlLst"); break;
      case Fault::kReadError: e.rig.Exec("DROP TABLE G2006DatDnlLst"); break;
      case Fault::kNoArchiver: fs::remove(e.site.Path("bin/zip.exe")); break;
      case Fault::kArchiverFails: e.site.SetFailingArchiver(18); break;
    }
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(std::to_string(c.typ), item.profil, item.quelle);
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << r.out << r.err;
    EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
    if (c.fault == Fault::kReadError) {
      // The failed read says why on standard error (and in the log).
      const std::string why = r.err.substr(0, r.err.find('\n') + 1);
      EXPECT_TRUE(why.starts_with("ODBC-Fehler: SQLSTATE ")) << r.err;
      EXPECT_TRUE(Contains(why, "G2006DatDnlLst")) << r.err;
      // Standard error holds exactly that line followed by the result line.
      EXPECT_EQ(r.err, why + ResultLine(c.result));
      EXPECT_TRUE(Contains(e.LastRunLog(), "\n" + why)) << e.LastRunLog();
    } else {
      EXPECT_EQ(r.err, ResultLine(c.result));
    }
    // Standard error says what failed, where and why.
    // (ARCHIVER: the archiver's absolute path, as the system spells it.)
    const std::string failure = "kelvara: " + c.address + ": " + c.failure;
    // The archiver's path varies, so the text before the placeholder is compared as a prefix. The
    // text after it, led by "zip.exe", is compared as a suffix; at + 8 skips the eight letters of
    // ARCHIVER.
    if (size_t at = failure.find("ARCHIVER"); at != std::string::npos) {
      EXPECT_TRUE(r.failure.starts_with(failure.substr(0, at))) << r.failure;
      EXPECT_TRUE(r.failure.ends_with("zip.exe" + failure.substr(at + 8))) << r.failure;
    } else {
      EXPECT_EQ(r.failure, failure);
    }

    // The run sequence connected, but nothing was sent.
    EXPECT_EQ(e.sim.Connections(1), 1);
    // A fatal end comes before any command is sent, although the connection was made.
    EXPECT_EQ(e.sim.Commands(), Strings{});
    // The job's line is the last one: no end of run.
    std::string log = e.LastRunLog();
    // The log ends with the job's failure line, so no end-of-run lines follow it.
    EXPECT_TRUE(log.ends_with("\n" + c.last_log_line + "\n")) << log;
    RowState row = e.Status();
    EXPECT_EQ(row.TrmDac, 0);
    EXPECT_EQ(row.TrmDtp, c.typ);
  }
}

// --- The job's result --------------------------------------------------------------

TEST(ProfileDownloadTest, ResultIsTimeControlFailureElseFirstDownloadFailure) {
  struct Case {
    const char* label;
    std::string address;
    Strings sim_options;
    bool module_held;
    int result;
    bool module_download_sent;
    int status;  // TrmDst after the run: the result, also over a later transfer's progress
  };
  // Worked examples: when both the package and the time control are refused, the result is 554,
  // since the time control wins. When the module and then the package are refused, the first
  // failure, 553, wins.
  const Case cases[] = {
      {"profile refused", Address(Block::kProfileDownload, 50), {"--code", "DOWNLOADPRF END=552"}, true, 552, false, 552},
      {"module refused", Address(Block::kProfileDownload, 51), {"--code", "DOWNLOADEXC END=553"}, false, 553, true, 553},
      {"module query refused", Address(Block::kProfileDownload, 52), {"--code", "QRYEXC=530"}, false, 530, false, 530},
      {"time control refused", Address(Block::kProfileDownload, 53), {"--code", "TIMECTRL=554"}, true, 554, false, 554},
      {"both refused", Address(Block::kProfileDownload, 54),
       {"--code", "DOWNLOADPRF END=552", "--code", "TIMECTRL=554"}, true, 554, false, 554},
      {"module refused, profile refused", Address(Block::kProfileDownload, 55),
       {"--code", "DOWNLOADEXC END=553", "--code", "DOWNLOADPRF END=552"}, false, 553, true, 553},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(c.address, c.sim_options);
    Item item = AddItem(e, 5, "Ergebnis", "Ergebnismodul", 1, 3);
    if (c.module_held) e.sim.PutFile("exc/" + item.name, "held");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("5", item.profil, item.quelle);
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << r.out << r.err << e.LastRunLog();
    EXPECT_EQ(r.err, ResultLine(c.result));

    // Every step still ran: the profile download and the time control were sent.
    Strings commands = e.sim.Commands();
    // The login is two commands and the query is third. The module download adds two commands, and
    // the package download's BEGIN is the third command from the end.
    ASSERT_EQ(commands.size(), c.module_download_sent ? 8u : 6u) << e.sim.Log();
    EXPECT_TRUE(commands[2].starts_with("QRYEXC TYP=5 "));
    EXPECT_TRUE(commands[commands.size() - 3].starts_with("DOWNLOADPRF BEGIN TYP=5 "));
    EXPECT_TRUE(commands.back().starts_with("TIMECTRL "));
    // TrmDst holds the job's result, even after later transfers reported their progress.
    EXPECT_EQ(e.Status().TrmDst, std::optional<int>(c.status));
    // The package is removed even when a download was refused.
    EXPECT_FALSE(e.site.Exists(item.dir + "/Ergebnis.prf"));
  }
}

}  // namespace
}  // namespace kelvara::testing
