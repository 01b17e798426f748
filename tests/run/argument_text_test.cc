// Arguments are text: a control character in any argument stops the run with
// the usage failure before the database or the terminal is touched, and type
// 20 sends only a real date and time.  The real binary against the simulator
// and the ODBC rig's statement trace: nothing may connect, no statement run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

const std::string kUsage =
    "Aufrufsyntax :\n"
    "Kelvara.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n"
    "\n";

// An injected command line: with a CR LF in front it would be a command of
// its own on the wire.
const std::string kInjected = "\r\nDELETEPRF 1234 20 Type=2 \"Firma.PRF\"";

enum Field { kUser, kTerminal, kTyp, kProfil, kQuelle, kSchema };

struct Refused {
  const char* label;
  Field field;      // the argument that holds the control character
  std::string typ;  // the job
  std::string value;
  const char* what;  // how the failure names the argument
};

// Runs `args` and checks the usage failure naming `what`, and that neither
// the terminal nor the database was touched (by this run or any before).
void ExpectRefusedBeforeContact(E2E& e, const std::vector<std::string>& args,
                                const std::string& what) {
  ProcessResult r = e.site.Run(args);
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, what + " enthaelt ein Steuerzeichen !!!\n" + kUsage);
  const std::string log = e.LastRunLog();
  EXPECT_TRUE(log.ends_with("\n" + what + " enthaelt ein Steuerzeichen --> Abbruch\n")) << log;
  EXPECT_EQ(e.sim.Connections(), 0);
  EXPECT_EQ(e.rig.SqlTrace(), "");
}

// One case per argument and job that would carry it on: into a terminal
// command (the type's text of a download, the time of 20, the registry data
// of 40, the presentation name of 902..907, a download's profile and file
// name), into the statements (user, terminal name, schema) or the connect.
TEST(ArgumentTextTest, ControlCharacterInAnyArgumentIsRefusedBeforeContact) {
  E2E e(Address(Block::kArgumentText, 1), {}, OdbcRig::Options{.trace = true});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  e.site.WriteFile("pgm/App.bin", "programm");
  e.site.WriteFile("zusatzmodule/welcomeboard/WBoard.exc", "modul");
  const std::string app = "..\\..\\pgm\\App.bin";
  const std::string board = "..\\..\\zusatzmodule\\welcomeboard\\WBoard.exc";
  const Refused cases[] = {
      {"user", kUser, "30", "tester" + kInjected, "Benutzername"},
      {"terminal", kTerminal, "30", e.address + kInjected, "Terminalname"},
      {"type text of a download", kTyp, "5", "5" + kInjected, "Parameter Typ"},
      {"time of 20", kProfil, "20", "08122026" + kInjected, "Parameter Profil"},
      {"registry data of 40", kProfil, "40", "DATA:STRING x=1" + kInjected, "Parameter Profil"},
      {"presentation name of 902", kProfil, "902", "Firma" + kInjected, "Parameter Profil"},
      {"presentation name of 907", kProfil, "907", "Laufband" + kInjected, "Parameter Profil"},
      {"profile of a download", kProfil, "5", "Empfang" + kInjected, "Parameter Profil"},
      {"program file of 1", kQuelle, "1", app + kInjected, "Dateiname"},
      {"module file of 5", kQuelle, "5", board + kInjected, "Dateiname"},
      {"schema", kSchema, "30", "*NONE\r\nX", "Schema-Name"},  // 40 characters at most
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{"tester", e.address, c.typ, "Empfang",
                                  c.typ == "1" ? app : board, "*NONE"};
    if (c.typ == "40") args[kProfil] = "DATA:STRING x=1";
    if (c.typ == "20") args[kProfil] = "*NOW";
    args[c.field] = c.value;
    ExpectRefusedBeforeContact(e, args, c.what);
  }
  // The same arguments without the control characters are taken: the job
  // is carried out.
  EXPECT_EQ(e.site.Run({"tester", e.address, "40", "DATA:STRING x=1", "", "*NONE"}).exit_status, 0);
  EXPECT_EQ(e.sim.Connections(), 1);
}

// Every control character, on one argument: bytes 1 to 31 and 127 (a
// command line cannot hold byte 0); blanks and the Windows-1252 letters
// stay allowed.
TEST(ArgumentTextTest, EveryControlCharacterIsRefused) {
  E2E e(Address(Block::kArgumentText, 2), {}, OdbcRig::Options{.trace = true});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  std::vector<char> controls;
  for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  controls.push_back('\x7f');
  for (char c : controls) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    ExpectRefusedBeforeContact(
        e, {"tester", e.address, "40", std::string("DATA:STRING x=a") + c + "b", "", "*NONE"},
        "Parameter Profil");
  }
  ProcessResult r =
      e.site.Run({"tester", e.address, "40", "DATA:STRING x=\xE4 \xDF~", "", "*NONE"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 3u) << e.sim.Log();
  EXPECT_TRUE(commands[2].ends_with(" STRING x=\xE4 \xDF~")) << commands[2];
}

// A time for type 20 that is not a real date and time stops the run with
// the failure it always had, before anything is contacted.
TEST(ArgumentTextTest, TimeThatIsNoDateAndTimeIsRefusedBeforeContact) {
  E2E e(Address(Block::kArgumentText, 3), {}, OdbcRig::Options{.trace = true});
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  for (const char* time : {"HELLO WORLD000", "31022026120000", "29022025120000",
                           "01012026240000", "0101"}) {
    SCOPED_TRACE(time);
    ProcessResult r = e.Run("20", time);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "falsche Zeitangabe!!");
    EXPECT_TRUE(e.LastRunLog().ends_with("\nfalsches Zeitformat!! --> Abbruch\n"));
    EXPECT_EQ(e.sim.Connections(), 0);
    EXPECT_EQ(e.rig.SqlTrace(), "");
  }
  // A real one goes to the terminal as it was given.
  ProcessResult r = e.Run("20", "29022024235959");
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const Strings commands = e.sim.Commands();
  ASSERT_FALSE(commands.empty()) << e.sim.Log();
  EXPECT_TRUE(commands.back().ends_with(" 16 --29022024235959")) << commands.back();
}

}  // namespace
}  // namespace kelvara::testing
