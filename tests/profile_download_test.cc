// Profile, module and design downloads (types 2 to 7) end to end: the real
// binary against the terminal simulator, the ODBC rig and Info-ZIP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/e2e.h"
#include "terminal/crc16.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;
// 1 = Monday .. 7 = Sunday for a date written ddmmyyyy.
int Weekday(const std::string& ddmmyyyy) {
  using namespace std::chrono;
  // std::stoi reads the three fixed fields, so the text must be eight digits in ddmmyyyy order.
  year_month_day ymd{year{std::stoi(ddmmyyyy.substr(4, 4))},
                     month{static_cast<unsigned>(std::stoi(ddmmyyyy.substr(2, 2)))},
                     day{static_cast<unsigned>(std::stoi(ddmmyyyy.substr(0, 2)))}};
  // iso_encoding yields 1 for Monday through 7 for Sunday, the same digits the time-control
  // entries use.
  return static_cast<int>(weekday{sys_days{ymd}}.iso_encoding());
}

// A mode-1 time control: `entries` days from `start`, each 08:00 to 18:00.
std::string TimeControlText(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end, int entries) {
  // The header is rebuilt here independently of the program, so a change in field order or quoting
  // shows up as a command mismatch.
  std::string text = "Typ=" + typ_text + " Exc=\"" + exc + "\" Prof=\"" + profil + "\" Start=\"" +
                     start + "\" Ende=\"" + end + "\" VonBis=";
  int day = Weekday(start);
  for (int i = 0; i < entries; ++i) {
    text += std::to_string(day) + "08001800";
    // day % 7 + 1 steps 7 back to 1 and raises every other digit by one.
    day = day % 7 + 1;
  }
  return text;
}

// The command is TIMECTRL, the hex CRC of the text, the text's length, then the text.
std::string TimeControlCommand(const std::string& text) {
  return "TIMECTRL " + CrcHex(text) + " " + std::to_string(text.size()) + " " + text;
}

// --- Site set-up ------------------------------------------------------------

const char* KindDir(int typ) {
  // Any type outside 2 to 6, including 7, maps to the ticker directory.
  switch (typ) {
    case 2: return "kundendesign";
    case 3: return "internepraesentationen";
    case 4: return "externepraesentationen";
    case 5: return "welcomeboard";
    case 6: return "newsboard";
    default: return "ticker";
  }
}

// Source bytes spanning three 512-byte blocks, with every byte value.
std::string SourceBytes(const std::string& tag) {
  std::string bytes = "MZ" + tag;
  // i * 7 % 256 visits all 256 values every 256 steps because 7 and 256 share no factor, so the
  // roughly 1290 appended bytes hold each value several times. 1300 bytes need three 512-byte
  // blocks, since two hold only 1024.
  for (int i = 0; bytes.size() < 1300; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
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

  std::string SourcePath() const { return dir + "/" + name; }
};

// Writes the source file under the site and registers a download-list entry for this terminal.
// from and to are day offsets turned into dates by the rig, and an absent to leaves the entry
// without an end date.
Item AddItem(E2E& e, int typ, const std::string& profil, const std::string& basis, int from,
             std::optional<int> to) {
  Item item;
  item.typ = typ;
  item.profil = profil;
  item.basis = basis;
  item.dir = std::string("zusatzmodule/") + KindDir(typ);
  // Logos are bitmaps; every other type is an .exc module.
  item.name = basis + (typ == 2 ? ".bmp" : ".exc");
  // The fifth argument is given Windows-style, with backslashes and two levels up, as the program
  // receives it.
  item.quelle = std::string("..\\..\\zusatzmodule\\") + KindDir(typ) + "\\" + item.name;
  item.bytes = SourceBytes(basis);
  e.site.WriteFile(item.SourcePath(), item.bytes);
  DownloadEntry entry;
  entry.name = profil;
  entry.typ = typ;
  entry.terminal = e.address;
  entry.from = e.rig.Day(from);
  if (to) entry.to = e.rig.Day(*to);
  e.rig.AddDownload(entry);
  return item;
}

Strings ListDir(const TestSite& site, const std::string& dir) {
  Strings names;
  // Names are sorted because directory_iterator yields them in no fixed order.
  for (const auto& f : fs::directory_iterator(site.Path(dir))) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A received package written to a file and opened with Info-ZIP's unzip.
struct Package {
  // The archive is written into the site so unzip can open it by path.
  Package(const TestSite& site, const std::string& bytes) : path(site.Path("received.zip")) {
    site.WriteFile("received.zip", bytes);
  }
  Strings Entries() const {
    // unzip -Z1 prints one entry name per line. The loop splits on newlines and keeps a last line
    // that lacks one, while a final newline adds no empty entry.
    ProcessResult r = RunProcess({"/usr/bin/unzip", "-Z1", path}, "");
    Strings lines;
    size_t pos = 0;
    while (pos < r.out.size()) {
      size_t nl = r.out.find('\n', pos);
      if (nl == std::string::npos) nl = r.out.size();
      lines.push_back(r.out.substr(pos, nl - pos));
      pos = nl + 1;
    }
    return lines;
  }
  std::string Extract(const std::string& entry) const {
    // unzip -p writes the entry's bytes to standard output.
    return RunProcess({"/usr/bin/unzip", "-p", path, entry}, "").out;
  }
  std::string path;
};

// --- Command sequences per type ----------------------------------------------

struct SequenceCase {
  const char* label;
  const char* address;
  const char* typ_text;  // the third argument
  int typ;
  bool module_held;  // the terminal already holds the module
  bool debug = false;
};

// Lets gtest name a case by its label in failure messages.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.label; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, CommandsFilesLogAndStatus) {
  const SequenceCase& c = GetParam();
  E2E e(c.address);
  // From tomorrow to three days on: not yet running, three day entries.
  Item item = AddItem(e, c.typ, "Prof" + std::to_string(c.typ), "Modul" + std::to_string(c.typ),
                      1, 3);
  // A held module is a file already present in the simulator's exc directory.
  if (c.module_held) e.sim.PutFile("exc/" + item.name, "held before");
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  ProcessResult r = e.Run(c.typ_text, item.profil, item.quelle, c.debug);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();
  // The plan line appears on the console only in debug runs, and the held-module notice only when
  // the run is in debug and the module is held.
  EXPECT_EQ(r.out.find("Befehlsfolge festlegen.\n") != std::string::npos, c.debug) << r.out;
  EXPECT_EQ(r.out.find("Modul im Terminal bereits vorhanden! \n") != std::string::npos,
            c.debug && c.module_held)
      << r.out;

  // Types 3 and up carry a module and types 2 and 5 up a package: 2 has only a package, 3 and 4
  // only a module, 5 to 7 both.
  const bool has_module = c.typ >= 3;
  const bool has_package = c.typ == 2 || c.typ >= 5;
  const std::string prf_name = item.profil + ".prf";
  const std::string prf = e.sim.Received("prf", prf_name);

  // Expected order: login, module query, module download when not held, package download, and the
  // time control last.
  Strings expected = Login();
  if (has_module) {
    expected.push_back(std::string("QRYEXC TYP=") + c.typ_text + " " + item.name);
    if (!c.module_held)
      expected = With(expected, DownloadCommands("EXC", c.typ_text, item.name, item.bytes));
  }
  if (has_package) {
    ASSERT_FALSE(prf.empty()) << e.sim.Log();
    // Every package must begin with the ZIP local-header signature.
    EXPECT_EQ(prf.substr(0, 4), std::string("PK\x03\x04"));
    expected = With(expected, DownloadCommands("PRF", c.typ_text, prf_name, prf));
  } else {
    EXPECT_FALSE(e.sim.Exists("prf/" + prf_name));
  }
  // A logo has no module, so its time control names *none as Exc.
  std::string exc = c.typ == 2 ? "*none" : item.basis;
  // Day 1 to day 3 gives three mode-1 entries.
  expected.push_back(TimeControlCommand(TimeControlText(
      c.typ_text, exc, item.profil, e.rig.DayDigits(1), e.rig.DayDigits(3), 3)));
  EXPECT_EQ(e.sim.Commands(), expected) << e.sim.Log();
  // One connection, one greeting, one login for the whole job.
  EXPECT_EQ(e.sim.Connections(1), 1);

  if (has_module) {
    EXPECT_EQ(e.sim.Received("exc", item.name), c.module_held ? "held before" : item.bytes);
  }

  // The generated package is removed; the source file always stays.
  EXPECT_FALSE(e.site.Exists(item.dir + "/" + prf_name));
  EXPECT_EQ(e.site.ReadFile(item.SourcePath()), item.bytes);
  // Types 3 and 4 build no package, so only the source file is left in the kind's directory.
  if (c.typ == 3 || c.typ == 4) {
    EXPECT_EQ(ListDir(e.site, item.dir), Strings{item.name});
  }

  std::string log = e.LastRunLog();
  std::string dir = std::string("..\\..\\zusatzmodule\\") + KindDir(c.typ) + "\\";
  // The whole log block is matched at once, so the order of its lines is checked too; SFilePatch
  // is the source path up to its last backslash.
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
  // The held notice is logged exactly when the module was held. A 551 answer is logged exactly
  // when a module was needed but missing, so the query for a missing module is expected to answer
  // 551.
  const bool says_held = log.find("   Modul im Terminal bereits vorhanden!\n") != std::string::npos;
  const bool says_551 =
      log.find("   unerwartete Antwort v. Terminal : 551\n") != std::string::npos;
  EXPECT_EQ(says_held, c.module_held) << log;
  EXPECT_EQ(says_551, has_module && !c.module_held) << log;

  // TrmDtp keeps the job type and TrmDac is back to 0 after the run.
  StatusRow row = e.Status();
  EXPECT_EQ(row.TrmDtp, c.typ);
  EXPECT_EQ(row.TrmDac, 0);
  if (c.module_held) {
    // The module query wrote "present, 100 %", and nothing failed later.
    EXPECT_EQ(row.TrmDst, std::optional<int>(0));
    EXPECT_EQ(row.TrmDpg, 100);
  }
}

// Each case uses its own terminal address, so simulator state never carries over between cases.
INSTANTIATE_TEST_SUITE_P(
    Types, SequenceTest,
    ::testing::Values(SequenceCase{"Logo", "127.0.4.1", "2", 2, false},
                      SequenceCase{"InternalHeld", "127.0.4.2", "3", 3, true, true},
                      SequenceCase{"InternalMissing", "127.0.4.3", "3", 3, false},
                      SequenceCase{"ExternalHeld", "127.0.4.4", "4", 4, true},
                      SequenceCase{"ExternalMissing", "127.0.4.5", "4", 4, false},
                      SequenceCase{"WelcomeHeld", "127.0.4.6", "5", 5, true},
                      SequenceCase{"WelcomeMissing", "127.0.4.7", "5", 5, false, true},
                      SequenceCase{"NewsMissing", "127.0.4.8", "6", 6, false},
                      SequenceCase{"TickerMissing", "127.0.4.9", "7", 7, false},
                      SequenceCase{"TickerHeld", "127.0.4.10", "7", 7, true},
                      // The third argument as given is the type text everywhere.
                      SequenceCase{"LogoTypeText02", "127.0.4.11", "02", 2, false},
                      SequenceCase{"WelcomeTypeText05", "127.0.4.12", "05", 5, false}),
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
  // A period that already began is sent from yesterday. The entry count is last day minus first
  // day plus one, so -1 to 2 gives 4. An open or over-long end gives 732 entries, ending two years
  // after the start.
  const Case cases[] = {
      // Began five days ago: the terminal gets it from yesterday on.
      {"running", -5, 2, -1, 2, 4},
      {"starts today", 0, 0, 0, 0, 1},
      {"open end from today", 0, std::nullopt, 0, std::nullopt, 732},
      {"running open end", -5, std::nullopt, -1, std::nullopt, 732},
      // More than 731 days: capped, the end replaced by the two-year date.
      {"800 days", 0, 800, 0, std::nullopt, 732},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(StrFormat("127.0.4.%d", n++));
    Item item = AddItem(e, 3, "Zeit", "Zeitmodul", c.from, c.to);
    // The module is held, so no module download comes between the query and the time control.
    e.sim.PutFile("exc/" + item.name, "held");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("3", item.profil, item.quelle);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;

    std::string start = e.rig.DayDigits(c.start);
    std::string end = c.end ? e.rig.DayDigits(*c.end) : TwoYearsOn(start);
    std::string text = TimeControlText("3", "Zeitmodul", "Zeit", start, end, c.entries);
    Strings commands = e.sim.Commands();
    ASSERT_FALSE(commands.empty());
    // Only the last command is checked, because the time control closes the sequence.
    EXPECT_EQ(commands.back(), TimeControlCommand(text));
    EXPECT_NE(e.LastRunLog().find(StrFormat("Anzahl Tage: %d\n", c.entries)), std::string::npos);
  }
}

// --- Package contents through Info-ZIP -----------------------------------------

TEST(ProfileDownloadTest, WelcomeBoardPackageHoldsBoardTextAndStartFile) {
  E2E e("127.0.4.30");
  Item item = AddItem(e, 5, "Empfang", "Willkommen", 1, 3);
  e.rig.AddTextLine({.name = "Empfang", .typ = 5, .number = 1,
                     .text = "Preise <b>+5%</b> & mehr", .alignment = "center"});
  // A line of another design and another type stays out.
  e.rig.AddTextLine({.name = "Andere", .typ = 5, .number = 1, .text = "nicht", .alignment = "left"});
  // Only lines whose name and type both match the design enter the package.
  e.rig.AddTextLine({.name = "Empfang", .typ = 6, .number = 1, .text = "nicht", .alignment = "left"});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("5", item.profil, item.quelle);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

  Package p(e.site, e.sim.Received("prf", "Empfang.prf"));
  // The board text comes before the start file in the archive.
  EXPECT_EQ(p.Entries(), (Strings{"Willkommen.txt", "ExtPres.Tim"}));
  // The expected text shows the board line escaped, with angle brackets as %26lt and %26gt, + as
  // %2B, % as %25 and & as %26. It sits inside a paragraph with the line's alignment and a fixed
  // font tag.
  EXPECT_EQ(p.Extract("Willkommen.txt"),
            "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>"
            "Preise %26ltb%26gt%2B5%25%26lt/b%26gt %26 mehr</FONT></p>");
  // The start file names the module with .exe in place of .exc.
  EXPECT_EQ(p.Extract("ExtPres.Tim"), "[ExtPres]\nPrgName=Willkommen.exe\nTimeOut=3\n");
  // The package files stay beside the module; only the archive is removed.
  EXPECT_EQ(ListDir(e.site, item.dir), (Strings{"ExtPres.Tim", "Willkommen.exc", "Willkommen.txt"}));
}

TEST(ProfileDownloadTest, TickerPackageCarriesTickerTextInModuleSettings) {
  // The ticker line mixes bytes above 127, doubled < signs and a trailing carriage return; value
  // is the settings line they are expected to become, wrapped in double quotes.
  const std::string ticker = std::string("Heute\xB7geschlossen\xA6 morgen \xB9offen\xB9 <<ja<<\r");
  const std::string value = "TickerText=\"Heute geschlossen, morgen 'offen' \"ja\"\"";
  struct Case {
    const char* label;
    const char* address;
    std::optional<std::string> settings;  // the module's .Tim before the run
    std::string expected;
  };
  // An existing TickerText line is replaced in place, while other keys, other sections and the
  // CRLF endings stay.
  const Case cases[] = {
      {"existing key replaced", "127.0.4.31",
       "[Settings]\r\nSpeed=3\r\nTickerText=alt\r\n\r\n[Farbe]\r\nRot=1\r\n",
       "[Settings]\r\nSpeed=3\r\n" + value + "\r\n\r\n[Farbe]\r\nRot=1\r\n"},
      // No settings file: the store starts from one empty line.
      {"no settings file", "127.0.4.32", std::nullopt, "\r\n[Settings]\r\n" + value + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(c.address);
    Item item = AddItem(e, 7, "Laufband", "Ticker", 1, 3);
    if (c.settings) e.site.WriteFile(item.dir + "/Ticker.Tim", *c.settings);
    e.rig.AddTextLine({.name = "Laufband", .typ = 7, .number = 1, .text = ticker, .alignment = ""});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("7", item.profil, item.quelle);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

    Package p(e.site, e.sim.Received("prf", "Laufband.prf"));
    EXPECT_EQ(p.Entries(), Strings{"Ticker.Tim"});
    EXPECT_EQ(p.Extract("Ticker.Tim"), c.expected);
    // The module's settings file on the site is rewritten too, with the same bytes as in the
    // package.
    EXPECT_EQ(e.site.ReadFile(item.dir + "/Ticker.Tim"), c.expected);
  }
}

TEST(ProfileDownloadTest, LogoPackageHoldsTheBitmap) {
  E2E e("127.0.4.33");
  Item item = AddItem(e, 2, "Firma", "Logo", 1, 3);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("2", item.profil, item.quelle);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

  Package p(e.site, e.sim.Received("prf", "Firma.prf"));
  EXPECT_EQ(p.Entries(), Strings{"Logo.bmp"});
  // The bitmap goes into the package byte for byte, and no extra file is left beside it.
  EXPECT_EQ(p.Extract("Logo.bmp"), item.bytes);
  EXPECT_EQ(ListDir(e.site, item.dir), Strings{"Logo.bmp"});
}

// --- Fatal ends of the job -----------------------------------------------------

TEST(ProfileDownloadTest, FatalEndsStopBeforeTheTerminalAndClearTheActiveMark) {
  // Each fault breaks one step before the first command: the download list's row, its table, the
  // archiver binary or the archiver's exit code.
  enum class Fault { kNoEntry, kReadError, kNoArchiver, kArchiverFails };
  struct Case {
    const char* label;
    const char* address;
    int typ;
    Fault fault;
    int result;
    std::string console;  // expected in standard output
    std::string last_log_line;
  };
  // A missing row gives result 100, an unreadable table -1, a missing archiver -1, and an archiver
  // exiting with 18 gives 18; the logo logs its own failure line.
  const Case cases[] = {
      {"no entry", "127.0.4.40", 5, Fault::kNoEntry, 100, "Profil in Datenbank nicht gefunden \n",
       "Profil in Datenbank nicht gefunden --> Abbruch"},
      {"read error", "127.0.4.41", 3, Fault::kReadError, -1,
       "Fehler beim Lesen der Profildaten : -1\n",
       "Profil in Datenbank nicht gefunden --> Abbruch"},
      {"no archiver, board", "127.0.4.42", 5, Fault::kNoArchiver, -1,
       "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n",
       "Profile konnte nicht erzeugt werden: -1"},
      {"no archiver, logo", "127.0.4.43", 2, Fault::kNoArchiver, -1,
       "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n",
       "Logo-Prf konnte nicht erzeugt werden: -1"},
      {"archiver fails, ticker", "127.0.4.44", 7, Fault::kArchiverFails, 18, "Programm beendet \n",
       "Profile konnte nicht erzeugt werden: 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(c.address);
    Item item = AddItem(e, c.typ, "Fatal", "Fatalmodul", 1, 3);
    switch (c.fault) {
      // Emptying the list and dropping its table are the two ways the profile read fails.
      case Fault::kNoEntry: e.rig.Exec("DELETE FROM G2006DatDnlLst"); break;
      case Fault::kReadError: e.rig.Exec("DROP TABLE G2006DatDnlLst"); break;
      case Fault::kNoArchiver: fs::remove(e.site.Path("bin/zip.exe")); break;
      case Fault::kArchiverFails: e.site.SetFailingArchiver(18); break;
    }
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(std::to_string(c.typ), item.profil, item.quelle);
    // The exit status comes from the result through ExitFor, and standard error holds only the
    // result line.
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << r.out << r.err;
    EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
    EXPECT_EQ(r.err, ResultLine(c.result));

    // The run sequence connected, but nothing was sent.
    EXPECT_EQ(e.sim.Connections(1), 1);
    EXPECT_EQ(e.sim.Commands(), Strings{});
    // The job's line is the last one: no end of run.
    std::string log = e.LastRunLog();
    // The job's failure line is the last line of the run's log, with nothing logged after it.
    EXPECT_TRUE(log.ends_with("\n" + c.last_log_line + "\n")) << log;
    StatusRow row = e.Status();
    // The active mark is cleared on these fatal ends as well, and the job type stays recorded.
    EXPECT_EQ(row.TrmDac, 0);
    EXPECT_EQ(row.TrmDtp, c.typ);
  }
}

// --- The job's result --------------------------------------------------------------

TEST(ProfileDownloadTest, ResultIsTimeControlFailureElseFirstDownloadFailure) {
  struct Case {
    const char* label;
    const char* address;
    Strings sim_options;
    bool module_held;
    int result;
    bool module_download_sent;
    int status;  // TrmDst after the run: the result, also over a later transfer's progress
  };
  // A refused time control decides the result even when the package was refused too. Otherwise the
  // first refused step wins, as the module's 553 over the package's 552 shows.
  const Case cases[] = {
      {"profile refused", "127.0.4.50", {"--code", "DOWNLOADPRF END=552"}, true, 552, false, 552},
      {"module refused", "127.0.4.51", {"--code", "DOWNLOADEXC END=553"}, false, 553, true, 553},
      {"module query refused", "127.0.4.52", {"--code", "QRYEXC=530"}, false, 530, false, 530},
      {"time control refused", "127.0.4.53", {"--code", "TIMECTRL=554"}, true, 554, false, 554},
      {"both refused", "127.0.4.54",
       {"--code", "DOWNLOADPRF END=552", "--code", "TIMECTRL=554"}, true, 554, false, 554},
      {"module refused, profile refused", "127.0.4.55",
       {"--code", "DOWNLOADEXC END=553", "--code", "DOWNLOADPRF END=552"}, false, 553, true, 553},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The simulator options make the named command answer with the given code.
    E2E e(c.address, c.sim_options);
    Item item = AddItem(e, 5, "Ergebnis", "Ergebnismodul", 1, 3);
    if (c.module_held) e.sim.PutFile("exc/" + item.name, "held");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("5", item.profil, item.quelle);
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << r.out << r.err << e.LastRunLog();
    EXPECT_EQ(r.err, ResultLine(c.result));

    // Every step still ran: the profile download and the time control were sent.
    Strings commands = e.sim.Commands();
    // Six commands are two for login, the query, two for the package and the time control; a
    // module download adds two. A refused query sends no module download.
    ASSERT_EQ(commands.size(), c.module_download_sent ? 8u : 6u) << e.sim.Log();
    EXPECT_TRUE(commands[2].starts_with("QRYEXC TYP=5 "));
    EXPECT_TRUE(commands[commands.size() - 3].starts_with("DOWNLOADPRF BEGIN TYP=5 "));
    EXPECT_TRUE(commands.back().starts_with("TIMECTRL "));
    // TrmDst ends up equal to the result even though later transfers ran after the failure.
    EXPECT_EQ(e.Status().TrmDst, std::optional<int>(c.status));
    // The generated package is removed even when its download was refused.
    EXPECT_FALSE(e.site.Exists(item.dir + "/Ergebnis.prf"));
  }
}

}  // namespace
}  // namespace kelvara::testing
