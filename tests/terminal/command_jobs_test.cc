// The command jobs end to end: application download, presentation delete,
// setting the terminal's clock, the activity query and the registry write,
// through the real binary, the terminal simulator and the ODBC rig.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

std::string Address(int n) { return testing::Address(Block::kCommandJobs, n); }

// ---------------------------------------------------------------- type 1

TEST(CommandJobsTest, ApplicationDownloadAnnouncesNameSizeAndChecksum) {
  struct Case {
    const char* quelle;    // the command line's source path
    const char* stored;    // where the test puts the file below the site root
    const char* name;      // the name the terminal must receive
    size_t size;
    size_t answer_lines;   // "   Antwort v. Terminal : " lines in the log
  } cases[] = {
      // More than one checksum buffer and many blocks, backslash path.
      {"..\\..\\pgm\\App.Pgm", "pgm/App.Pgm", "App.Pgm", 12345, 1},
      // Forward slashes, name kept in its case, an empty file.
      {"../../pgm/sub/KELVARA.BIN", "pgm/sub/KELVARA.BIN", "KELVARA.BIN", 0, 1},
      // Mixed separators; a name holding "END" makes the start command count
      // as an end command as well, so its answer is logged too.
      {"..\\..\\pgm/neu\\Prog END.bin", "pgm/neu/Prog END.bin", "Prog END.bin", 512, 2},
  };
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quelle);
    E2E e(Address(n++));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    std::string content = PatternBytes(c.size);
    e.site.WriteFile(c.stored, content);
    std::string checksum = Checksum(c.name, content);
    ASSERT_EQ(checksum.size(), 32u);

    ProcessResult r = e.Run("1", "", c.quelle);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.sim.Log();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e.sim.Commands(),
              With(Login(), {"DOWNLOADPGM BEGIN \"" + std::string(c.name) + "\" " +
                                 std::to_string(c.size) + " /C:" + checksum,
                             "DOWNLOADPGM END " + CrcHex(content)}));
    // The simulator checks CRC and checksum itself and keeps the bytes.
    EXPECT_EQ(e.sim.Received("pgm", c.name), content);
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n-->Download Applikation\n   Terminalantwort:200")) << log;
    EXPECT_TRUE(Contains(log, "\n   Antwort v. Terminal : 250 Transfer complete\n")) << log;
    EXPECT_EQ(Count(log, "   Antwort v. Terminal : "), c.answer_lines) << log;
    RowState row = e.Status();
    EXPECT_EQ(row.TrmDtp, 1);
    EXPECT_EQ(row.TrmDnm, c.quelle);
    EXPECT_EQ(row.TrmDpg, 100);
  }
}

// ---------------------------------------------------------------- type 90

TEST(CommandJobsTest, PresentationDeleteCommandTexts) {
  struct Case {
    const char* typ;
    const char* profil;
    const char* held;     // the presentation the terminal keeps before the run
    const char* command;  // what the terminal must receive
    const char* sub_typ;  // as logged
    const char* answer;
  } cases[] = {
      {"902", "LOGO", "LOGO.PRF", "DELETEPRF 5f9b 17 Type=2 \"LOGO.PRF\"", "2",
       "200 Presentation deleted"},
      {"907", "Kunde 1", "Kunde 1.PRF", "DELETEPRF 75c9 20 Type=7 \"Kunde 1.PRF\"", "7",
       "200 Presentation deleted"},
      // Type 90 itself: no sub-type, the blank follows "Type=" directly.
      {"90", "X", nullptr, "DELETEPRF e5c1 13 Type= \"X.PRF\"", "", "200 Presentation not present"},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    E2E e(Address(n++));
    if (c.held) e.sim.PutFile(std::string("prf/") + c.held, "PK");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(c.typ, c.profil);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e.sim.Commands(), With(Login(), {c.command}));
    std::string data = std::string(c.command).substr(std::string(c.command).find("Type="));
    EXPECT_EQ(std::string(c.command),
              "DELETEPRF " + CrcHex(data) + " " + std::to_string(data.size()) + " " + data);
    if (c.held) {
      EXPECT_FALSE(e.sim.Exists(std::string("prf/") + c.held));
    }
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n-->Pr\xE4sentation l\xF6schen, Typ " + std::string(c.sub_typ) +
                                  "\n                         Profile : " + c.profil + "\n"))
        << log;
    EXPECT_TRUE(Contains(log, "\n   Terminalantwort:" + std::string(c.answer) + "\n")) << log;
    EXPECT_EQ(e.Status().TrmDtp, 90);
  }
}

// ---------------------------------------------------------------- type 20

TEST(CommandJobsTest, SetTimeWithAGivenTime) {
  struct Case {
    const char* profil;
    const char* command;
    const char* logged;
  } cases[] = {
      // Eight digits are padded with six "0" to 14; the length field is 16.
      {"08122026", "SETTIME f668 16 --08122026000000", "-->Uhrzeit setzen : 08122026000000"},
      {"31122030235959", "SETTIME 8a87 16 --31122030235959", "-->Uhrzeit setzen : 31122030235959"},
  };
  int n = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profil);
    E2E e(Address(n++));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("20", c.profil);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e.sim.Commands(), With(Login(), {c.command}));
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n" + std::string(c.logged) + "\n   Terminalantwort:200")) << log;
    EXPECT_TRUE(Contains(log, "\n   Terminalantwort:200 Time set\n")) << log;
  }
}

// "*NOW" sends the terminal's own time: UTC shifted by its entry in
// termTimeZone.txt, or the host's local time when it has none.  The program
// runs in a fixed zone of UTC+5:45 so that local time and UTC differ.
TEST(CommandJobsTest, SetTimeNowFollowsTheTimeZoneFile) {
  struct Case {
    const char* zone_file;  // %s is the terminal's name; nullptr: no file
    const char* profil;
    int minutes_east;       // the offset from UTC of the time sent
  } cases[] = {
      {nullptr, "*NOW", 345},
      {"-- Zeitzonen der Terminals\nandere=UTC+3\n %s = UTC+1\n", "*NOW", 60},
      {"%s=utc+1\n", "*now", 345},  // letter case of the zone: not accepted
      {"%s\t=\tUTC-9:30\r\n", "*NOW", -570},
      {"%s=UTC\n", "*NOW", 0},
  };
  int n = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone_file ? c.zone_file : "no file");
    E2E e(Address(n++));
    // A zone both C runtimes read alike (POSIX and Microsoft): UTC+5:45.
    e.site.env().push_back("TZ=NPT-5:45");
    if (c.zone_file)
      e.site.WriteFile("bin/work/termTimeZone.txt", StrFormat(c.zone_file, e.address.c_str()));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    std::time_t before = std::time(nullptr);
    ProcessResult r = e.Run("20", c.profil);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    Strings commands = e.sim.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 2), Login());
    const std::string& command = commands[2];
    ASSERT_TRUE(command.starts_with("SETTIME ") && command.size() > 30) << command;
    std::string data = command.substr(command.size() - 16);
    EXPECT_EQ(command, "SETTIME " + CrcHex(data) + " 16 " + data);
    ASSERT_EQ(data.substr(0, 2), "--");
    std::string digits = data.substr(2);
    std::optional<std::time_t> sent = StampAsUtc(digits, StampOrder::kDayFirst);
    ASSERT_TRUE(sent.has_value()) << digits;
    std::time_t shift = static_cast<std::time_t>(c.minutes_east) * 60;
    EXPECT_GE(*sent, before + shift - 1) << digits;
    EXPECT_LE(*sent, after + shift + 1) << digits;
    EXPECT_TRUE(Contains(e.LastRunLog(), "\n-->Uhrzeit setzen : " + digits + "\n"))
        << e.LastRunLog();
  }
}

// ---------------------------------------------------------------- types 30, 31

TEST(CommandJobsTest, ActivityReportIsPrintedByteForByte) {
  struct Case {
    const char* typ;
    const char* report;    // --report-text: each \n is one answer
    const char* command;
    const char* printed;   // standard output, exactly
  } cases[] = {
      {"30", "Kopf \"Typ=0\" 100% belegt %s %d %n %%", "QRYACTIVE",
       "\"Typ=0\" 100% belegt %s %d %n %%\r\n"},
      {"31", "\"Typ=1\" Module: a.exc 5%\\n %x Zeile 2\\n Ende", "QRYACTIVE Typ=1",
       "\"Typ=1\" Module: a.exc 5%\r\n %x Zeile 2\r\n Ende\r\n"},
  };
  int n = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    E2E e(Address(n++), {"--report-text", c.report});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(c.typ);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e.sim.Commands(), With(Login(), {c.command}));
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n-->QryActive\n")) << log;
    EXPECT_TRUE(Contains(log, "\n     " + std::string(c.printed) + "\n")) << log;
    EXPECT_EQ(e.Status().TrmDtp, std::stoi(c.typ));
  }
}

// ---------------------------------------------------------------- type 40

TEST(CommandJobsTest, RegistryWriteSendsTheDataBehindTheKeyword) {
  struct Case {
    const char* profil;
    const char* logged;
    const char* data;
  } cases[] = {
      {"data:string Pfad\\Wert=1", "-->Registry schreiben: data:STRING Pfad\\Wert=1",
       "STRING Pfad\\Wert=1"},
      {"DATA:int Zahl=5", "-->Registry schreiben: DATA:INT Zahl=5", "INT Zahl=5"},
      {"data:integer Gr\xF6\xDF" "e = 7", "-->Registry schreiben: data:INTeger Gr\xF6\xDF" "e = 7",
       "INTeger Gr\xF6\xDF" "e = 7"},
  };
  int n = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profil);
    E2E e(Address(n++));
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("40", c.profil);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::string data = c.data;
    EXPECT_EQ(e.sim.Commands(),
              With(Login(), {"UPDSYSDB " + CrcHex(data) + " " + std::to_string(data.size()) +
                             " " + data}));
    EXPECT_EQ(e.sim.ReadFile("registry.txt"), data + "\n");
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n" + std::string(c.logged) + "\n")) << log;
    EXPECT_TRUE(Contains(log, "\n   Terminalantwort:200 Registry updated\n")) << log;
  }
  // The CRC of a known text, apart from the helper that computes the others.
  EXPECT_EQ(CrcHex("STRING Pfad\\Wert=1"), "bd86");
}

// ---------------------------------------------------------------- refusals

// A command the terminal refuses: its code becomes the result, the exit
// status and the row's status, and the log shows the unexpected answer.
const std::string kApp = PatternBytes(700);

const RunCase kRefusedCases[] = {
    {.name = "SetTime550",
     .host = 50,
     .sim = {"--code", "SETTIME=550"},
     .typ = "20",
     .profil = "08122026",
     .exit_status = 38,
     .err = "Ergebnis: 550\n",
     .out = "",
     .command_count = 3,
     .status = 550,
     .log_has = {"\n   unerwartete Antwort v. Terminal : 550\n"}},
    {.name = "SetTime201",
     .host = 51,
     .sim = {"--code", "SETTIME=201"},
     .typ = "20",
     .profil = "08122026",
     .exit_status = 201,
     .err = "",
     .out = "",
     .command_count = 3,
     .status = 201,
     .log_has = {"\n   unerwartete Antwort v. Terminal : 201\n"}},
    {.name = "DeletePresentation551",
     .host = 52,
     .sim = {"--code", "DELETEPRF=551"},
     .typ = "903",
     .profil = "LOGO",
     .exit_status = 39,
     .err = "Ergebnis: 551\n",
     .out = "",
     .command_count = 3,
     .status = 551,
     .log_has = {"\n   unerwartete Antwort v. Terminal : 551\n"}},
    {.name = "RegistryWrite501",
     .host = 53,
     .sim = {"--code", "UPDSYSDB=501"},
     .typ = "40",
     .profil = "DATA:INT x=1",
     .exit_status = 245,
     .err = "Ergebnis: 501\n",
     .out = "",
     .command_count = 3,
     .status = 501,
     .log_has = {"\n   unerwartete Antwort v. Terminal : 501\n"}},
    // Bytes and CRC arrive, but the terminal refuses the end command.
    {.name = "ApplicationDownloadEnd552",
     .host = 10,
     .sim = {"--code", "DOWNLOADPGM END=552"},
     .files = {{"pgm/App.Pgm", kApp}},
     .typ = "1",
     .quelle = "..\\..\\pgm\\App.Pgm",
     .exit_status = 552 & 0xFF,
     .err = "Ergebnis: 552\n",
     .commands = With(Login(), {"DOWNLOADPGM BEGIN \"App.Pgm\" 700 /C:" + Checksum("App.Pgm", kApp),
                                "DOWNLOADPGM END " + CrcHex(kApp)}),
     .command_count = 4,
     .status = 552,
     .log_has = {"\n   unerwartete Antwort v. Terminal : 552\n"},
     .log_lacks = {"Antwort v. Terminal : 552 simulated"}},
    // A refused activity query prints nothing.
    {.name = "ActivityQuery550",
     .host = 62,
     .sim = {"--code", "QRYACTIVE=550"},
     .typ = "30",
     .exit_status = 550 & 0xFF,
     .err = "Ergebnis: 550\n",
     .out = "",
     .log_has = {"\n   unerwartete Antwort v. Terminal : 550\n"},
     .log_lacks = {"\n     "}},
};

class RefusedCommandTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RefusedCommandTest, CodeBecomesTheResult) {
  RunAndCheck(GetParam(), Address(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedCommandTest, ::testing::ValuesIn(kRefusedCases), CaseName);

// ---------------------------------------------------------------- debug console

TEST(CommandJobsTest, DebugConsoleMasksTheLoginAndAnnouncesTheList) {
  struct Case {
    const char* typ;
    const char* profil;
    const char* traced;      // the job command as traced on the console
    bool announces;          // "Befehlsfolge festlegen." before the login
  } cases[] = {
      {"20", "08122026", "An Terminal gesendet: SETTIME f668 16 --08122026000000\r\n", true},
      // Registry data holding USER is masked like the login.
      {"40", "DATA:STRING USERNAME=x", "An Terminal gesendet: UPDSY**********\n", true},
      {"902", "LOGO", "An Terminal gesendet: DELETEPRF 5f9b 17 Type=2 \"LOGO.PRF\"\r\n", true},
      {"30", "", "An Terminal gesendet: QRYACTIVE\r\n", false},
  };
  int n = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    E2E e(Address(n++), {"--report-text", "\"Typ=0\" ok"});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run(c.typ, c.profil, "", true);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::string& out = r.out;
    size_t user = out.find("An Terminal gesendet: USER **********\nTerminalantwort: 331");
    size_t pass = out.find("An Terminal gesendet: PASS **********\nTerminalantwort: 230");
    size_t job = out.find(c.traced);
    EXPECT_NE(user, std::string::npos) << out;
    EXPECT_NE(pass, std::string::npos) << out;
    EXPECT_NE(job, std::string::npos) << out;
    EXPECT_LT(user, pass) << out;
    EXPECT_LT(pass, job) << out;
    EXPECT_EQ(Contains(out, "Start Socket\n\nBefehlsfolge festlegen.\nTerminalantwort: 200"),
              c.announces)
        << out;
    EXPECT_EQ(Count(out, "Befehlsfolge festlegen."), c.announces ? 1u : 0u) << out;
    for (const std::string& secret : {std::string("w4k7m213p9dfqe"), std::string("Supervisor")}) {
      EXPECT_FALSE(Contains(out, secret)) << out;
      EXPECT_FALSE(Contains(e.site.Log(), secret));
    }
    // The terminal still receives the full texts.
    Strings commands = e.sim.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 2), Login());
    if (std::string(c.typ) == "40") {
      EXPECT_EQ(commands[2], "UPDSYSDB " + CrcHex("STRING USERNAME=x") + " 17 STRING USERNAME=x");
    }
  }
}

}  // namespace
}  // namespace kelvara::testing
