#include "presentation/packages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/run_context.h"
#include "support/odbc_rig.h"
#include "support/process.h"
#include "support/site.h"
#include "support/unzip.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::OdbcRig;
using testing::TextLine;
using testing::TestSite;

// Tests that build packages run in the site's working directory, where
// "..\zip.exe" is Info-ZIP.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    ASSERT_EQ(chdir(site_.cwd().c_str()), 0);
  }
  void TearDown() override {
    staging_.reset();  // its path is relative to the site's working directory
    fs::current_path(old_cwd_);
  }

  // The entries of a ZIP archive (a path from the working directory), and
  // one entry's bytes.
  std::vector<std::string> Entries(const std::string& path) { return testing::ZipEntries(path); }
  std::string Entry(const std::string& path, const std::string& name) {
    return testing::ZipEntry(path, name);
  }
  // The item whose package is built: type, profile name, the source
  // directory below zusatzmodule and the module's base name.
  void Item(int16_t typ, const std::string& profil, const std::string& kind,
            const std::string& basis = "") {
    ctx_.Typ = typ;
    ctx_.Profil = profil;
    ctx_.QuellVerzeichnis = "..\\..\\zusatzmodule\\" + kind + "\\";
    if (!basis.empty()) ctx_.QuellBasis = basis;
  }
  // A fresh staging directory in the module directory, as a run makes one;
  // it stays until the next one or the end of the test.
  const std::string& NewStaging() {
    staging_.reset();
    staging_.emplace(Env::Default(), ctx_.QuellVerzeichnis);
    EXPECT_TRUE(staging_->ok());
    return staging_->dir();
  }
  // Where the last build put its package.
  std::string Package() const { return staging_->PackagePath(ctx_); }
  // Builds a package in a new staging directory; the result is also kept in
  // ctx_.Ergebnis, as the job keeps it.
  int Build(int (*build)(Env&, const JobArguments&, const std::string&), std::string& out) {
    const std::string& dir = NewStaging();
    ::testing::internal::CaptureStdout();
    int result = ctx_.Ergebnis = build(Env::Default(), ctx_, dir);
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }
  int Build(int (*build)(Env&, Output&, DbContext&, const Tenant&, const JobArguments&,
                         const std::string&),
            std::string& out) {
    const std::string& dir = NewStaging();
    ::testing::internal::CaptureStdout();
    Tenant tenant{ctx_.TrmLiz, ctx_.TrmMnd};
    int result = ctx_.Ergebnis = build(Env::Default(), ctx_.out, ctx_.Db, tenant, ctx_, dir);
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // The names in a directory below the site root.
  std::vector<std::string> List(const std::string& relative) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(site_.Path(relative))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The parts a package is built from, under the names the job uses.
  struct Context : JobArguments {
    Output out{Env::Default()};
    DbContext Db;
    std::string TrmLiz;
    std::string TrmMnd;
    int32_t Ergebnis = 0;
  };

  TestSite site_;
  Context ctx_;
  std::optional<PackageStaging> staging_;
  fs::path old_cwd_;
};

using Names = std::vector<std::string>;

TEST_F(PackageTest, LogoPackageHoldsTheBitmapWithoutDirectory) {
  site_.WriteFile("zusatzmodule/kundendesign/Logo.bmp", "BM-bytes");
  Item(2, "Firma", "kundendesign");
  // The archiver is handed the file as the file system names it.
  ctx_.QuellDatei = "..\\..\\zusatzmodule\\kundendesign\\logo.bmp";
  ctx_.Ergebnis = 77;
  std::string out;
  EXPECT_EQ(Build(BuildLogoPackage, out), 0);
  EXPECT_EQ(ctx_.Ergebnis, 0);
  EXPECT_TRUE(out.ends_with("Programm beendet \n")) << out;
  EXPECT_TRUE(Package().ends_with("/Firma.prf")) << Package();
  EXPECT_EQ(Entries(Package()), Names{"Logo.bmp"});
  EXPECT_EQ(Entry(Package(), "Logo.bmp"), "BM-bytes");
  // The module directory only gained the staging directory, which goes with
  // the run.
  staging_.reset();
  EXPECT_EQ(List("zusatzmodule/kundendesign"), Names{"Logo.bmp"});
}

// Two runs building packages of one profile from one module directory at
// the same time: each package is built in the run's own staging directory.
TEST_F(PackageTest, PackagesOfRunsAtOnceStayApart) {
  site_.WriteFile("zusatzmodule/kundendesign/Alt.bmp", "old");
  site_.WriteFile("zusatzmodule/kundendesign/Neu.bmp", "new");
  Item(2, "Firma", "kundendesign");
  PackageStaging first(Env::Default(), ctx_.QuellVerzeichnis);
  PackageStaging second(Env::Default(), ctx_.QuellVerzeichnis);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.dir(), second.dir());
  ::testing::internal::CaptureStdout();
  ctx_.QuellDatei = ctx_.QuellVerzeichnis + "Alt.bmp";
  EXPECT_EQ(BuildLogoPackage(Env::Default(), ctx_, first.dir()), 0);
  ctx_.QuellDatei = ctx_.QuellVerzeichnis + "Neu.bmp";
  EXPECT_EQ(BuildLogoPackage(Env::Default(), ctx_, second.dir()), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Entries(first.PackagePath(ctx_)), Names{"Alt.bmp"});
  EXPECT_EQ(Entries(second.PackagePath(ctx_)), Names{"Neu.bmp"});
}

TEST_F(PackageTest, LogoPackageFailures) {
  Item(2, "Firma", "kundendesign");
  ctx_.QuellDatei = "..\\..\\zusatzmodule\\kundendesign\\missing.bmp";
  std::string out;
  // Info-ZIP finds nothing to do: its exit code is the result.
  EXPECT_EQ(Build(BuildLogoPackage, out), 12);
  EXPECT_EQ(ctx_.Ergebnis, 12);
  EXPECT_FALSE(fs::exists(Package()));

  fs::remove(site_.Path("bin/zip.exe"));
  EXPECT_EQ(Build(BuildLogoPackage, out), -1);
  EXPECT_EQ(ctx_.Ergebnis, -1);
  EXPECT_EQ(out, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");
}

const char kExtPres[] = "[ExtPres]\nPrgName=WBoard.exe\nTimeOut=3\n";

// Without a database connection the text cursor delivers no rows.
TEST_F(PackageTest, BoardWithoutTextRows) {
  // A file left by an earlier run is replaced.
  site_.WriteFile("zusatzmodule/welcomeboard/WBoard.txt", "old text");
  Item(5, "Begruessung", "welcomeboard", "WBoard");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  EXPECT_EQ(ctx_.Ergebnis, 0);
  EXPECT_EQ(site_.ReadFile("zusatzmodule/welcomeboard/WBoard.txt"), "");
  EXPECT_TRUE(site_.Exists("zusatzmodule/welcomeboard/WBoard.txt"));
  EXPECT_EQ(site_.ReadFile("zusatzmodule/welcomeboard/ExtPres.Tim"), kExtPres);
  EXPECT_EQ(Entries(Package()), (Names{"WBoard.txt", "ExtPres.Tim"}));
  EXPECT_EQ(Entry(Package(), "ExtPres.Tim"), kExtPres);
  EXPECT_EQ(site_.Log(), "");
  // No temporary files are left behind, and the staging directory goes with
  // the run.
  staging_.reset();
  EXPECT_EQ(List("zusatzmodule/welcomeboard"), (Names{"ExtPres.Tim", "WBoard.txt"}));
}

TEST_F(PackageTest, TickerWithoutTimFileAndWithoutRows) {
  Item(7, "Laufband", "ticker", "Ticker");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  const std::string tim = "\r\n[Settings]\r\nTickerText=\r\n";
  EXPECT_EQ(site_.ReadFile("zusatzmodule/ticker/Ticker.Tim"), tim);
  EXPECT_EQ(Entries(Package()), Names{"Ticker.Tim"});
  EXPECT_EQ(Entry(Package(), "Ticker.Tim"), tim);
  EXPECT_FALSE(site_.Exists("zusatzmodule/ticker/ExtPres.Tim"));
}

TEST_F(PackageTest, TickerKeepsTheModulesOtherSettings) {
  site_.WriteFile("zusatzmodule/ticker/Ticker.Tim",
                  "[Settings]\r\nSpeed=3\r\nTickerText=\"alt\"\r\n\r\n[Farben]\r\nText=1\r\n");
  Item(7, "Laufband", "ticker", "Ticker");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  EXPECT_EQ(site_.ReadFile("zusatzmodule/ticker/Ticker.Tim"),
            "[Settings]\r\nSpeed=3\r\nTickerText=\r\n\r\n[Farben]\r\nText=1\r\n");
  EXPECT_EQ(Entries(Package()), Names{"Ticker.Tim"});
}

// The archive entry keeps the letter case of a package file the module
// directory already holds, as the archiver found it there before.
TEST_F(PackageTest, EntryNamesFollowTheModuleDirectorysSpelling) {
  site_.WriteFile("zusatzmodule/welcomeboard/extpres.tim", "old");
  site_.WriteFile("zusatzmodule/welcomeboard/wboard.TXT", "old");
  Item(5, "Begruessung", "welcomeboard", "WBoard");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  EXPECT_EQ(Entries(Package()), (Names{"wboard.TXT", "extpres.tim"}));
  EXPECT_EQ(site_.ReadFile("zusatzmodule/welcomeboard/extpres.tim"), kExtPres);
}

// The copies in the module directory that cannot be written are logged; the
// package is built from the staging directory all the same.
TEST_F(PackageTest, ModuleCopiesThatCannotBeWrittenAreLogged) {
  // Directories in the way of the files.
  fs::create_directories(site_.Path("zusatzmodule/newsboard/NBoard.txt"));
  fs::create_directories(site_.Path("zusatzmodule/newsboard/ExtPres.Tim"));
  fs::create_directories(site_.Path("zusatzmodule/newsboard/NBoard.Tim"));
  Item(6, "News", "newsboard", "NBoard");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  EXPECT_EQ(site_.Log(),
            "\nDatei ..\\..\\zusatzmodule\\newsboard\\NBoard.txt konnte nicht geoeffnet werden\n"
            "\nDatei ..\\..\\zusatzmodule\\newsboard\\ExtPres.Tim konnte nicht geoeffnet werden\n");
  EXPECT_EQ(Entries(Package()), (Names{"NBoard.txt", "ExtPres.Tim"}));

  ctx_.Typ = 7;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  EXPECT_TRUE(site_.Log().ends_with(
      "\nDatei ..\\..\\zusatzmodule\\newsboard\\NBoard.Tim konnte nicht geoeffnet werden\n"))
      << site_.Log();
  EXPECT_EQ(Entries(Package()), Names{"NBoard.Tim"});
}

// Text packages from the text table, reached through the ODBC rig.
class TextPackageTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    ASSERT_EQ(rig_.Connect(ctx_.Db), 0);
  }
  void TearDown() override {
    DbDisconnect(ctx_.Db);
    PackageTest::TearDown();
  }
  OdbcRig rig_{site_};
};

const char kFont64[] = "<FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>";
const char kFont46[] = "<FONT COLOR='#000099' SIZE='46' FACE='ARIAL'>";

TextLine Line(const std::string& name, int typ, int number, const std::string& text,
              std::optional<std::string> alignment, const std::string& liz = "",
              const std::string& mnd = "") {
  TextLine line;
  line.name = name;
  line.typ = typ;
  line.number = number;
  line.text = text;
  line.alignment = std::move(alignment);
  line.liz = liz;
  line.mnd = mnd;
  return line;
}

struct BoardCase {
  const char* label;
  int typ;
  std::string liz, mnd;  // the terminal's tenant keys
  std::vector<TextLine> lines;
  std::string expected;  // the ".txt" file
};

TEST_F(TextPackageTest, BoardTextsByteForByte) {
  const BoardCase cases[] = {
      {"welcome board, two lines, key prefix and CR kept",
       5,
       "",
       "",
       {Line("Begruessung", 5, 1, "Preise <b>+5%</b> & mehr", "center"),
        Line("Begruessung", 5, 10, "x<y\r", "left"),
        // Other names and types do not belong to the package.
        Line("Andere", 5, 2, "nein", "left"),
        Line("Begruessung", 6, 3, "nein", "left")},
       std::string("&Text01=<p align='center'>") + kFont64 +
           "Preise %26ltb%26gt%2B5%25%26lt/b%26gt %26 mehr</FONT></p>" +
           "&Text010=<p align='left'>" + kFont64 + "x%26lty\r</FONT></p>"},
      {"news board",
       6,
       "",
       "",
       {Line("Begruessung", 6, 2, "A+B", "left")},
       std::string("&Text02=<p align='left'>") + kFont46 + "A%2BB</FONT></p>"},
      {"alignment NULL",
       6,
       "",
       "",
       {Line("Begruessung", 6, 1, "50% A&B", std::nullopt)},
       std::string("&Text01=<p align=''>") + kFont46 + "50%25 A%26B</FONT></p>"},
      {"tenant keys restrict the lines",
       5,
       "L1",
       "M1",
       {Line("Begruessung", 5, 1, "eigen", "right", "L1", "M1"),
        Line("Begruessung", 5, 2, "fremd", "right", "L1", "M2")},
       std::string("&Text01=<p align='right'>") + kFont64 + "eigen</FONT></p>"},
  };
  const std::string dir = "zusatzmodule/welcomeboard/";
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.label);
    rig_.Exec("DELETE FROM G2006TxtDnlLst");
    for (const TextLine& line : c.lines) rig_.AddTextLine(line);
    ctx_.Typ = static_cast<int16_t>(c.typ);
    ctx_.TrmLiz = c.liz;
    ctx_.TrmMnd = c.mnd;
    ctx_.Profil = "Begruessung";
    ctx_.QuellVerzeichnis = "..\\..\\zusatzmodule\\welcomeboard\\";
    ctx_.QuellBasis = "WBoard";
    std::string out;
    EXPECT_EQ(Build(BuildTextPackage, out), 0);
    EXPECT_EQ(ctx_.Ergebnis, 0);
    EXPECT_EQ(site_.ReadFile(dir + "WBoard.txt"), c.expected);
    // "ExtPres.tim" on the command line finds "ExtPres.Tim".
    EXPECT_EQ(Entries(Package()), (Names{"WBoard.txt", "ExtPres.Tim"}));
    EXPECT_EQ(Entry(Package(), "WBoard.txt"), c.expected);
    EXPECT_EQ(Entry(Package(), "ExtPres.Tim"), kExtPres);
  }
}

TEST_F(TextPackageTest, TickerTextInTheModulesTimFile) {
  rig_.AddTextLine(Line("Laufband", 7, 1,
                    "Heute\xB7geschlossen\xA6 morgen \xB9offen\xB9 <<ja<<\r", "left"));
  rig_.AddTextLine(Line("Laufband", 7, 2, "50% A&B", "left"));
  rig_.AddTextLine(Line("Laufband", 5, 3, "nein", "left"));
  site_.WriteFile("zusatzmodule/ticker/Ticker.Tim", "[Settings]\r\nSpeed=3\r\n");
  Item(7, "Laufband", "ticker", "Ticker");
  std::string out;
  EXPECT_EQ(Build(BuildTextPackage, out), 0);
  const std::string tim =
      "[Settings]\r\nSpeed=3\r\n"
      "TickerText=\"Heute geschlossen, morgen 'offen' \"ja\"\"\"50% A&B\"\r\n";
  EXPECT_EQ(site_.ReadFile("zusatzmodule/ticker/Ticker.Tim"), tim);
  EXPECT_EQ(Entries(Package()), Names{"Ticker.Tim"});
  EXPECT_EQ(Entry(Package(), "Ticker.Tim"), tim);
  EXPECT_FALSE(site_.Exists("zusatzmodule/ticker/Ticker.txt"));
}

}  // namespace
}  // namespace kelvara
