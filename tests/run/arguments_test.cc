// The argument checks and the per-type preparation: in process for the
// prepared fields, through the real binary for console, log and exit status.
#include "run/arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/process.h"
#include "support/site.h"
#include "support/time_stamps.h"

namespace kelvara {
namespace {

using testing::ExitFor;
using testing::ProcessResult;
using testing::ResultLine;
using testing::TestSite;

// Never contacted: every run here stops at a check or at the database.
const std::string kTerminal = testing::Address(testing::Block::kArguments, 1);

const std::string kUsage =
    "Aufrufsyntax :\n"
    "Kelvara.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n"
    "\n";

// Runs PrepareArguments in the site's working directory.
struct Prepared {
  Output out{Env::Default()};
  JobArguments ctx;
  std::optional<int> early;
};

std::unique_ptr<Prepared> Prepare(const TestSite& site, std::vector<std::string> args) {
  char old[4096];
  EXPECT_TRUE(getcwd(old, sizeof old));
  EXPECT_EQ(chdir(site.cwd().c_str()), 0);
  args.insert(args.begin(), "kelvara");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto p = std::make_unique<Prepared>();
  p->early = PrepareArguments(p->ctx, p->out, static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(chdir(old), 0);
  return p;
}

std::vector<std::string> Args(std::string user, std::string terminal, std::string typ,
                              std::string profil, std::string source, std::string schema) {
  return {user, terminal, typ, profil, source, schema};
}

TEST(ArgumentsTest, LengthBoundaries) {
  TestSite site;
  struct Case {
    int field;  // index into the argument list
    size_t ok;  // longest accepted length
    const char* console;
    const char* log;
    bool usage;
  } cases[] = {
      {0, 50, "Benutzername zu lang !!!\n", "Benutzername zu lang --> Abbruch", true},
      {1, 255, "Terminalname zu lang !!!\n", "Terminalname zu lang --> Abbruch", true},
      {3, 249, "Parameter Profil zu lang !!!\n", "Parameter Profil zu lang --> Abbruch", true},
      {4, 255, "Dateiname zu lang !!!\n", "Dateiname zu lang --> Abbruch", true},
      {5, 40, "Schema-Name zu lang !!!\n", "Schema-Name zu lang!! --> Abbruch", true},
  };
  for (const Case& c : cases) {
    auto args = Args("u", kTerminal, "30", "p", "q", "*none");
    args[c.field] = std::string(c.ok, 'a');
    auto ok = Prepare(site, args);
    EXPECT_FALSE(ok->early) << c.log;
    args[c.field] = std::string(c.ok + 1, 'a');
    ProcessResult r = site.Run(args);
    EXPECT_EQ(r.exit_status, 1) << c.log;
    EXPECT_EQ(r.out, std::string(c.console) + (c.usage ? kUsage : "")) << c.log;
    std::string log = site.Log();
    EXPECT_EQ(log.substr(log.size() - std::string(c.log).size() - 1), std::string(c.log) + "\n");
  }
}

TEST(ArgumentsTest, TooFewArguments) {
  TestSite site;
  ProcessResult r = site.Run({"u", "t", "1", "p", "q"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "fehlender Parameter\n" + kUsage);
  std::string log = site.Log();
  EXPECT_TRUE(log.starts_with("\n\n****** Start Kelvara.exe: ")) << log;
  EXPECT_TRUE(log.ends_with(" ******\nfalsche Parameteranzahl --> Abbruch\n")) << log;
  // The banner's stamp is day first: 14 digits.
  std::string stamp = log.substr(std::string("\n\n****** Start Kelvara.exe: ").size(), 14);
  EXPECT_TRUE(testing::AllDigits(stamp)) << stamp;
}

TEST(ArgumentsTest, TerminalLineIsLoggedBeforeItsCheck) {
  TestSite site;
  ProcessResult r = site.Run(Args("u", std::string(256, 't'), "1", "p", "q", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site.Log().ends_with("Terminal: " + std::string(256, 't') +
                                   "\nTerminalname zu lang --> Abbruch\n"));
}

TEST(ArgumentsTest, MissingSourceFileStopsTypes1To7Only) {
  TestSite site;
  ProcessResult r = site.Run(Args("u", kTerminal, "3", "p", "..\\nix\\da.exc", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Quelldatei ..\\nix\\da.exc nicht gefunden!!");
  EXPECT_TRUE(site.Log().ends_with("Quelldatei nicht gefunden!! --> Abbruch\n"));
  EXPECT_EQ(r.failure, "kelvara: " + kTerminal + ": source file: \"..\\nix\\da.exc\" not found (" +
                           testing::PathAsTheProgramNamesIt(site.Path("bin/nix/da.exc")) +
                           ") (result 1)");
  // 902 and 30 never size the source file.
  EXPECT_FALSE(Prepare(site, Args("u", "t", "902", "LOGO", "nix", "s"))->early);
  EXPECT_FALSE(Prepare(site, Args("u", "t", "30", "p", "nix", "s"))->early);
}

TEST(ArgumentsTest, SourcePathSplit) {
  TestSite site;
  site.WriteFile("daten/profile/Logo.neu.prf", "x");
  site.WriteFile("bin/work/plain.exc", "x");
  site.WriteFile("bin/work/noext", "x");
  struct Case {
    std::string path;
    std::string dir;
    const char* name;
    const char* base;
  } cases[] = {
      {site.root() + "\\daten/profile\\Logo.neu.prf", site.root() + "\\daten/profile\\",
       "Logo.neu.prf", "Logo.neu"},
      {"..\\..\\daten\\profile\\Logo.neu.prf", "..\\..\\daten\\profile\\", "Logo.neu.prf",
       "Logo.neu"},
      {"plain.exc", "", "plain.exc", "plain"},
      {"noext", "", "noext", "noext"},
  };
  for (const Case& c : cases) {
    auto p = Prepare(site, Args("u", "t", "3", "p", c.path, "s"));
    ASSERT_FALSE(p->early) << c.path;
    EXPECT_EQ(p->ctx.QuellVerzeichnis, c.dir);
    EXPECT_EQ(p->ctx.QuellName, c.name);
    EXPECT_EQ(p->ctx.QuellBasis, c.base);
    EXPECT_EQ(p->ctx.QuellGroesse, 1);
  }
}

TEST(ArgumentsTest, OverlongSplitPartsAreRejected) {
  TestSite site;
  std::string name(100, 'n');
  site.WriteFile("bin/work/" + name, "x");
  ProcessResult r = site.Run(Args("u", "t", "1", "p", name, "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Name der Quelldatei zu lang !!!\n");
  EXPECT_TRUE(site.Log().ends_with("Name der Quelldatei zu lang --> Abbruch\n"));
  name.resize(99);
  site.WriteFile("bin/work/" + name, "x");
  EXPECT_FALSE(Prepare(site, Args("u", "t", "1", "p", name, "s"))->early);

  std::string dir = std::string(190, 'd') + "/" + std::string(10, 'e') + "/";
  site.WriteFile("bin/work/" + dir + "f.exc", "x");
  r = site.Run(Args("u", "t", "1", "p", dir + "f.exc", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Verzeichnis der Quelldatei zu lang !!!\n");
}

TEST(ArgumentsTest, PerTypePreparation) {
  TestSite site;
  struct Case {
    const char* typ;
    const char* profil;
    int16_t want_typ;
    const char* want_profil;
    const char* want_subtyp;
  } cases[] = {
      {"20", "08122026", 20, "08122026000000", ""},
      {"20", "*now", 20, "*NOW", ""},
      {"20", "31122026235959", 20, "31122026235959", ""},
      {"22", "0", 22, "90", ""},
      {"22", "", 22, "90", ""},
      {"22", "abc", 22, "90", ""},
      {"22", "30", 22, "30", ""},
      {"21", "", 21, "", ""},
      {"40", "data:string:Pfad=x", 40, "data:STRING:Pfad=x", ""},
      {"40", "DATA:integer 5", 40, "DATA:INTeger 5", ""},
      {"902", "LOGO", 90, "LOGO", "2"},
      {"907", "x", 90, "x", "7"},
      {"90", "x", 90, "x", ""},
      {"021", "x", 21, "x", ""},  // digits: the number decides, the text is kept
  };
  site.WriteFile("bin/work/x", "1");
  for (const Case& c : cases) {
    auto p = Prepare(site, Args("u", "t", c.typ, c.profil, "x", "s"));
    ASSERT_FALSE(p->early) << c.typ << " " << c.profil;
    EXPECT_EQ(p->ctx.Typ, c.want_typ) << c.typ;
    EXPECT_EQ(p->ctx.TypText, c.typ);
    EXPECT_EQ(p->ctx.Profil, c.want_profil) << c.typ;
    EXPECT_EQ(p->ctx.SubTyp, c.want_subtyp) << c.typ;
  }
}

TEST(ArgumentsTest, PerTypeRejections) {
  TestSite site;
  ProcessResult r = site.Run(Args("u", "t", "20", "123456789012345", "x", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "falsche Zeitangabe!!");
  EXPECT_TRUE(site.Log().ends_with("falsches Zeitformat!! --> Abbruch\n"));
  r = site.Run(Args("u", "t", "40", "DATA:BOOL 1", "x", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Registry-Daten: falsches Datenformat");
  EXPECT_TRUE(site.Log().ends_with("Registry-Daten: falsches Datenformat --> Abbruch\n"));
}

// Type 20's time: "*NOW" in any letter case, or ddmmyyyyhhmiss (a shorter
// text padded with "0") that is a real date and time; anything else stops
// the run with "falsche Zeitangabe!!" (its console and log:
// PerTypeRejections; nothing contacted: argument_text_test.cc).
TEST(ArgumentsTest, TimeToSetIsARealDateAndTime) {
  TestSite site;
  struct Case {
    const char* profil;
    const char* want;  // null: refused
  } cases[] = {
      {"31122026235959", "31122026235959"},
      {"*now", "*NOW"},
      {"*NOW", "*NOW"},
      {"*NoW", "*NOW"},
      {"0812202613", "08122026130000"},  // padded, then checked
      {"29022024120000", "29022024120000"},  // a leap year
      {"29022000000000", "29022000000000"},  // divisible by 400
      {"01010001000000", "01010001000000"},
      {"HELLO WORLD000", nullptr},
      {"3112202623595a", nullptr},
      {"+1122026235959", nullptr},
      {"31022026120000", nullptr},
      {"31042026120000", nullptr},
      {"29022025120000", nullptr},  // not a leap year
      {"29021900120000", nullptr},  // divisible by 100, not by 400
      {"00012026120000", nullptr},
      {"01002026120000", nullptr},
      {"01132026120000", nullptr},
      {"01010000120000", nullptr},  // there is no year 0
      {"01012026240000", nullptr},
      {"01012026236000", nullptr},
      {"01012026235960", nullptr},
      {"0101", nullptr},  // padded to the year 0000
      {"", nullptr},
      {"*NOW ", nullptr},
      {"NOW", nullptr},
      {"123456789012345", nullptr},
  };
  for (const Case& c : cases) {
    auto p = Prepare(site, Args("u", "t", "20", c.profil, "", "s"));
    if (c.want) {
      ASSERT_FALSE(p->early) << c.profil;
      EXPECT_EQ(p->ctx.Profil, c.want);
    } else {
      EXPECT_EQ(p->early, 1) << c.profil;
    }
  }
}

TEST(ArgumentsTest, SchemaAndDebugFlag) {
  TestSite site;
  struct Case {
    const char* schema;
    const char* debug;  // null: no seventh argument
    const char* want_schema;
    int want_debug;
  } cases[] = {
      {"*none", nullptr, "VEDIDIVI", 0}, {"*NoNe", "/d", "VEDIDIVI", 1},
      {"abc", "/D", "ABC", 1},           {"", "", "", 0},  // an empty slot is no flag
  };
  for (const Case& c : cases) {
    auto args = Args("u", "t", "30", "p", "q", c.schema);
    if (c.debug) args.push_back(c.debug);
    auto p = Prepare(site, args);
    ASSERT_FALSE(p->early);
    EXPECT_EQ(p->ctx.Schema, c.want_schema);
    EXPECT_EQ(p->ctx.DebugFlag, c.want_debug) << (c.debug ? c.debug : "(none)");
  }
}

// A command line that names no job, or says more than a job takes, ends
// before the database and the terminal with the usage text and a failure
// line that says what is wrong.
TEST(ArgumentsTest, BadArgumentsEndBeforeTheDatabase) {
  TestSite site;
  struct Case {
    std::vector<std::string> args;
    const char* console;
    const char* log;
    std::string why;
  } cases[] = {
      {Args("u", kTerminal, "8", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"8\""},
      {Args("u", kTerminal, "abc", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"abc\""},
      {Args("u", kTerminal, "", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"\""},
      {Args("u", kTerminal, "21x", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"21x\""},
      {Args("u", kTerminal, " 21", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \" 21\""},
      {Args("u", kTerminal, "-1", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"-1\""},
      // Once the number was cut to 16 bits: 65538 ran as type 2.
      {Args("u", kTerminal, "65538", "p", "q", "s"), "\nunbekanntes Kommando !!!\n",
       "unbekanntes Kommando --> Abbruch", "unknown job type \"65538\""},
      {{"u", kTerminal, "30", "p", "q", "s", "-D"}, "unbekannter Schalter\n",
       "unbekannter Schalter --> Abbruch", "unknown flag \"-D\" (only /D)"},
      {{"u", kTerminal, "30", "p", "q", "s", "/D "}, "unbekannter Schalter\n",
       "unbekannter Schalter --> Abbruch", "unknown flag \"/D \" (only /D)"},
      {{"u", kTerminal, "30", "p", "q", "s", "/D", "x"}, "zu viele Parameter\n",
       "falsche Parameteranzahl --> Abbruch", "at most 7 arguments, 8 given"},
      {{"u", kTerminal, "30", "p", "q"}, "fehlender Parameter\n",
       "falsche Parameteranzahl --> Abbruch", "6 arguments needed, 5 given"},
  };
  for (const Case& c : cases) {
    ProcessResult r = site.Run(c.args);
    EXPECT_EQ(r.exit_status, 1) << c.why;
    EXPECT_EQ(r.out, c.console + kUsage) << c.why;  // no database connect line
    EXPECT_EQ(r.err, "") << c.why;
    EXPECT_EQ(r.failure, "kelvara: bad argument: " + c.why + " (result 1)");
    EXPECT_TRUE(site.Log().ends_with(std::string(c.log) + "\n")) << site.Log();
  }
}

// The log cannot be opened: the run says so once and goes on without it.
// A run's own copy of its lines (KELVARA_RUN_LOG) gets exactly its lines.
TEST(ArgumentsTest, TheLogIsWarnedOfOnceAndCopiedForTheRun) {
  TestSite site;
  site.env().push_back("KELVARA_RUN_LOG=" + site.Path("run.log"));
  ProcessResult r = site.Run(Args("u", kTerminal, "8", "p", "q", "s"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(testing::TextModeFile(site.ReadFile("run.log")), site.Log());
  EXPECT_TRUE(site.Log().ends_with("\nTerminal: " + kTerminal + "\nunbekanntes Kommando --> Abbruch\n"));

  std::filesystem::remove_all(site.Path("Quorivant_php/log"));
  r = site.Run(Args("u", kTerminal, "8", "p", "q", "s"));
  EXPECT_EQ(r.exit_status, 1);
  const std::string warning = "kelvara: warning: cannot write the communication log " +
                              testing::PathAsTheProgramNamesIt(
                                  site.Path("Quorivant_php/log/TermCommLog.txt")) +
                              ": ";
  EXPECT_TRUE(r.err.starts_with(warning)) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // once, for the run's three lines
  EXPECT_EQ(r.failure, "kelvara: bad argument: unknown job type \"8\" (result 1)");
}

TEST(ArgumentsTest, PassedChecksGoOnToTheDatabase) {
  // Without a settings file the connect fails: the checks passed, the run
  // went on, and the exit result -1 shows on standard error in full.
  TestSite site;
  ProcessResult r = site.Run(Args(std::string(50, 'u'), kTerminal, "30", "p", "q", "*none"));
  // The driver manager's reason goes to standard error and the log;
  // standard output keeps its one line.
  const std::string why =
      "ODBC-Fehler: SQLSTATE IM002, nativer Fehler 0: [unixODBC][Driver Manager]Data source name "
      "not found and no default driver specified (Verbindung zu )\n";
  EXPECT_EQ(r.out, "Datenbankverbindung fehlgeschlagen, Fehler: -1\n");
  EXPECT_EQ(r.err, why + ResultLine(-1));
  EXPECT_EQ(r.exit_status, ExitFor(-1));
  // The failure line names the missing file by its absolute path.
  EXPECT_EQ(r.failure, "kelvara: " + kTerminal + ": settings: " +
                           testing::PathAsTheProgramNamesIt(site.Path("Files/Quorivant.Ini")) +
                           " is missing (result -1)");
  EXPECT_TRUE(site.Log().ends_with("Terminal: " + kTerminal + "\n" + why +
                                   "DbConnect-Fehler -1   --> Abbruch\n"))
      << site.Log();
}

}  // namespace
}  // namespace kelvara
