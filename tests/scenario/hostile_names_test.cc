// Names are names: hostile profile and source names against the real binary,
// the simulator, the ODBC rig and Info-ZIP.  A name that is not a plain file
// name stops the run before anything is contacted; any other name, however
// option-like, reaches the archiver as one path and never as an option.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "support/unzip.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

// The entries of a received package.
Strings Entries(const TestSite& site, const std::string& bytes) {
  site.WriteFile("received.zip", bytes);
  return ZipEntries(site.Path("received.zip"));
}

// True when a file of that name exists anywhere below the site.
bool AnywhereBelow(const TestSite& site, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(site.root()))
    if (e.path().filename() == name) return true;
  return false;
}

// kControlRefused: a control character in the profile or the source path,
// refused as the arguments are (D23), before they are checked as names.
enum class Outcome { kSent, kProfilRefused, kSourceRefused, kControlRefused };

struct NameCase {
  int host;  // the terminal's host byte in the file's block
  const char* label;
  int typ;
  std::string profil;
  std::string source;  // the file name in the module directory
  Outcome outcome;
  Strings entries{};   // kSent: the package's entries
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class HostileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileNameTest, RefusedBeforeContactOrSentAsOnePath) {
  const NameCase& c = GetParam();
  E2E e(Address(Block::kHostileNames, c.host));
  const std::string kind = c.typ == 2 ? "kundendesign" : "welcomeboard";
  e.site.WriteFile("zusatzmodule/" + kind + "/" + c.source, "BM-" + c.source);
  // Another design's file beside it, which no archiver option may touch.
  e.site.WriteFile("zusatzmodule/" + kind + "/x.bmp", "andere");
  DownloadEntry entry;
  entry.name = c.profil;
  entry.typ = c.typ;
  entry.terminal = e.address;
  entry.from = e.rig.Day(1);
  entry.to = e.rig.Day(3);
  e.rig.AddDownload(entry);
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  ProcessResult r = e.Run(std::to_string(c.typ), c.profil,
                          "..\\..\\zusatzmodule\\" + kind + "\\" + c.source);
  const std::string log = e.LastRunLog();
  switch (c.outcome) {
    case Outcome::kControlRefused: {
      const bool profil = !IsPlainFileName(c.profil);
      const std::string what = profil ? "Parameter Profil" : "Dateiname";
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, what +
                           " enthaelt ein Steuerzeichen !!!\n"
                           "Aufrufsyntax :\n"
                           "Kelvara.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> "
                           "<Schema> [DebugFlag]\n\n");
      EXPECT_TRUE(log.ends_with("\n" + what + " enthaelt ein Steuerzeichen --> Abbruch\n")) << log;
      EXPECT_EQ(e.sim.Connections(), 0);
      EXPECT_EQ(e.Status().TrmDtp, 0);
      break;
    }
    case Outcome::kProfilRefused:
    case Outcome::kSourceRefused: {
      if (c.outcome == Outcome::kSourceRefused && !WindowsBuildUnderTest().empty() &&
          c.source.find_first_of("\"<>|?*:") != std::string::npos) {
        // No Windows file carries such a name (Wine shows the file the test
        // wrote under another one), so the Windows build stops one check
        // earlier, at the missing source; nothing is contacted either way.
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Quelldatei ..\\..\\zusatzmodule\\" + kind + "\\" + c.source +
                             " nicht gefunden!!");
        EXPECT_TRUE(log.ends_with("\nQuelldatei nicht gefunden!! --> Abbruch\n")) << log;
        EXPECT_EQ(e.sim.Connections(), 0);
        EXPECT_EQ(e.Status().TrmDtp, 0);
        break;
      }
      const bool profil = c.outcome == Outcome::kProfilRefused;
      const std::string what = profil ? "Parameter Profil" : "Name der Quelldatei";
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, what + " ist kein gueltiger Dateiname !!!\n");
      EXPECT_TRUE(log.ends_with("\n" + what + " ist kein gueltiger Dateiname --> Abbruch\n")) << log;
      // Neither the terminal nor the database was contacted.
      EXPECT_EQ(e.sim.Connections(), 0);
      EXPECT_EQ(e.Status().TrmDtp, 0);
      break;
    }
    case Outcome::kSent: {
      EXPECT_EQ(r.exit_status, 0) << r.out << r.err << log;
      const std::string package = e.sim.Received("prf", c.profil + ".prf");
      ASSERT_FALSE(package.empty()) << e.sim.Log();
      EXPECT_EQ(Entries(e.site, package), c.entries);
      if (c.typ == 5) {
        EXPECT_EQ(e.sim.Received("exc", c.source), "BM-" + c.source);
      }
      EXPECT_EQ(e.Status().TrmDac, 0);
      // Info-ZIP read no option from a name: it printed no licence or help.
      EXPECT_EQ(r.out.find("Copyright"), std::string::npos) << r.out;
      break;
    }
  }
  EXPECT_FALSE(AnywhereBelow(e.site, "MARKER"));
  EXPECT_EQ(e.site.ReadFile("zusatzmodule/" + kind + "/x.bmp"), "andere");
  EXPECT_EQ(e.site.ReadFile("zusatzmodule/" + kind + "/" + c.source), "BM-" + c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(
        // Profiles that are no file names.
        NameCase{1, "ProfilQuote", 2, "Firma\" -T -TT \"touch MARKER\" \"x", "Logo.bmp",
                 Outcome::kProfilRefused},
        NameCase{2, "ProfilBackslash", 2, "..\\..\\bin\\work\\Firma", "Logo.bmp",
                 Outcome::kProfilRefused},
        NameCase{3, "ProfilSlash", 2, "../Firma", "Logo.bmp", Outcome::kProfilRefused},
        NameCase{4, "ProfilDotDot", 2, "..", "Logo.bmp", Outcome::kProfilRefused},
        NameCase{5, "ProfilDot", 2, ".", "Logo.bmp", Outcome::kProfilRefused},
        NameCase{6, "ProfilColon", 2, "C:Firma", "Logo.bmp", Outcome::kProfilRefused},
        NameCase{7, "ProfilLineFeed", 5, "Empfang\nZeile", "WBoard.exc", Outcome::kControlRefused},
        NameCase{8, "ProfilWildcard", 2, "Fir*", "Logo.bmp", Outcome::kProfilRefused},
        NameCase{9, "ProfilPipe", 5, "a|b", "WBoard.exc", Outcome::kProfilRefused},
        // Profiles that are file names, however they look.
        NameCase{10, "ProfilBlank", 2, "Firma Logo", "Logo.bmp", Outcome::kSent, {"Logo.bmp"}},
        NameCase{11, "ProfilLeadingDash", 2, "-Firma", "Logo.bmp", Outcome::kSent, {"Logo.bmp"}},
        NameCase{12, "ProfilOptionLike", 2, "-T -TT touch MARKER", "Logo.bmp", Outcome::kSent,
                 {"Logo.bmp"}},
        NameCase{13, "ProfilUmlaut", 5, "Begr\xFC\xDFung", "WBoard.exc", Outcome::kSent,
                 {"WBoard.txt", "ExtPres.Tim"}},
        // Sources.
        NameCase{14, "SourceQuote", 2, "Firma", "Lo\"go.bmp", Outcome::kSourceRefused},
        NameCase{15, "SourceControl", 2, "Firma", "Lo\tgo.bmp", Outcome::kControlRefused},
        NameCase{16, "SourceBlank", 2, "Firma", "Firma Logo.bmp", Outcome::kSent,
                 {"Firma Logo.bmp"}},
        NameCase{17, "SourceLeadingDash", 2, "Firma", "-Logo.bmp", Outcome::kSent, {"-Logo.bmp"}},
        NameCase{18, "SourceWithOptions", 2, "Firma", "Logo.bmp -m x.bmp", Outcome::kSent,
                 {"Logo.bmp -m x.bmp"}},
        NameCase{19, "SourceOptionLike", 2, "Firma", "-T -TT touch MARKER.bmp", Outcome::kSent,
                 {"-T -TT touch MARKER.bmp"}},
        NameCase{20, "BoardModuleBlank", 5, "Empfang", "Mein Modul.exc", Outcome::kSent,
                 {"Mein Modul.txt", "ExtPres.Tim"}},
        NameCase{21, "BoardModuleLeadingDash", 5, "-Empfang", "-Modul.exc", Outcome::kSent,
                 {"-Modul.txt", "ExtPres.Tim"}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

// In the download of all designs (type 50) a design whose names are not
// plain file names is skipped and logged, the others are downloaded, and the
// batch fails.
TEST(HostileNameTest, AllDesignsSkipsADesignWithHostileNames) {
  E2E e(Address(Block::kHostileNames, 100));
  struct Design {
    std::string name;  // DdlNam
    std::string base;  // TrdTxt, the bitmap's base name
    bool sent;
  };
  const Design designs[] = {
      {"Gut", "Logo", true},
      {"B\xF6\"se", "Logo2", false},
      {"Weg", "..\\..\\Files\\Quorivant", false},
      {"Zeile\nneu", "Logo3", false},
      {"Punkt", "..", false},
      {"-Strich", "-Logo4", true},
  };
  for (const Design& d : designs) {
    e.site.WriteFile("zusatzmodule/kundendesign/" + d.base + ".bmp", "BM-" + d.base);
    DownloadEntry entry;
    entry.name = d.name;
    entry.typ = 2;
    entry.terminal = e.address;
    entry.from = e.rig.Day(0);
    entry.file_name = "D-" + d.name;
    e.rig.AddDownload(entry);
    e.rig.AddTerminalFile(entry.file_name, 2, d.base);
  }
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("50");
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  const std::string log = e.LastRunLog();
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    std::string package = e.sim.Received("prf", d.name + ".prf");
    if (d.sent) {
      EXPECT_EQ(Entries(e.site, package), Strings{d.base + ".bmp"});
    } else {
      EXPECT_TRUE(package.empty());
      EXPECT_TRUE(Contains(log, "\n-- Kundendesign uebersprungen, kein gueltiger Dateiname: " +
                                    PrintableText(d.name) + " / " + d.base + "\n"))
          << log;
    }
  }
  EXPECT_TRUE(Contains(log, "Zeile?neu / Logo3")) << log;
  EXPECT_FALSE(e.site.Exists("Files/Quorivant.prf"));
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
