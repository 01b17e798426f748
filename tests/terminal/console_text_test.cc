// Text from outside on a person's console: escape sequences in a terminal's
// answers and in the names it reports are shown escaped ("\x1b") when
// standard output is a terminal, and reach a pipe byte for byte, as callers
// parse them.  The real program on a pseudo-terminal and on pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/pty.h"

namespace kelvara::testing {
namespace {

struct ConsoleCase {
  const char* label;
  int host;
  Strings sim;           // simulator options
  std::string module;    // a module the terminal holds (its name), or empty
  std::string typ;
  bool debug;
  std::string raw;       // what a pipe receives
  std::string shown;     // what the console shows instead
};

TEST(ConsoleTextTest, ControlBytesEscapedOnATerminalOnly) {
  KELVARA_SKIP_ON_WINDOWS_BUILD(
      "kelvara.exe on a pseudo-terminal gets Wine's console, which repaints its own screen "
      "buffer on the terminal: the terminal's bytes are not the program's");
  const ConsoleCase cases[] = {
      // Type 21's clock line: the radio-clock status and the clock as the
      // terminal sent them.
      {"clock line", 1, {"--clock-text", "\\x1b 08122026\\x1b[2J12"}, "", "21", false,
       "DatumUhrzeit=08122026\x1b[2J12, Datumsformat=1, Funkuhrstatus=\x1b\n",
       "DatumUhrzeit=08122026\\x1b[2J12, Datumsformat=1, Funkuhrstatus=\\x1b\n"},
      // The activity report names the modules the terminal holds; its line
      // ends stay.
      {"module name in the report", 2, {}, "Uhr\x1b]2;Titel\x07.exc", "31", false,
       "Module: Uhr\x1b]2;Titel\x07.exc\r\n", "Module: Uhr\\x1b]2;Titel\\x07.exc\r\n"},
      // The debug traces show every answer; a lone CR is escaped too.
      {"debug trace", 3, {"--greeting", "200 Hallo\\x1b[2J\\rda\\r\\n"}, "", "30", true,
       "Terminalantwort: 200 Hallo\x1b[2J\rda\r\n", "Terminalantwort: 200 Hallo\\x1b[2J\\x0dda\r\n"},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.label);
    E2E e(Address(Block::kConsoleText, c.host), c.sim);
    if (!c.module.empty()) e.sim.PutFile("exc/" + c.module, "modul");
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    std::vector<std::string> args{"tester", e.address, c.typ, "", "", "*NONE"};
    if (c.debug) args.push_back("/D");

    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), KELVARA_BIN);
    PtyProcess on_tty(argv, e.site.cwd(), e.site.env(), /*stdout_on_tty=*/true,
                      /*stderr_on_tty=*/false);
    ASSERT_TRUE(on_tty.started());
    ProcessResult tty_run = on_tty.Finish(20000);
    EXPECT_EQ(tty_run.exit_status, 0) << on_tty.tty() << tty_run.err;
    EXPECT_TRUE(Contains(on_tty.tty(), c.shown)) << on_tty.tty();
    EXPECT_EQ(on_tty.tty().find('\x1b'), std::string::npos) << on_tty.tty();

    ProcessResult piped = e.site.Run(args);
    EXPECT_EQ(piped.exit_status, 0) << piped.out << piped.err;
    EXPECT_TRUE(Contains(piped.out, c.raw)) << piped.out;
    EXPECT_EQ(e.sim.Connections(2), 2);  // both runs reached the terminal
  }
}

}  // namespace
}  // namespace kelvara::testing
