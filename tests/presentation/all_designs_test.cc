// The download of all long-running designs of a terminal (type 50) end to
// end: the real binary, the terminal simulator and the ODBC rig.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

// A design of the terminal: its download-list entry, its terminal file and
// its source file below ROOT/zusatzmodule/<kind>/.
struct Design {
  int typ;
  std::string profil;  // DdlNam
  std::string base;    // TrdTxt
  std::string file;    // base + extension
  std::string bytes;
};

Design AddDesign(E2E& e, int typ, const std::string& profil, const std::string& base,
                 const std::string& kind, int from, std::optional<int> to,
                 const std::string& terminal = "") {
  Design d{typ, profil, base, base + (typ == 2 ? ".bmp" : ".exc"), SourceBytes(base, 700)};
  e.site.WriteFile("zusatzmodule/" + kind + "/" + d.file, d.bytes);
  DownloadEntry entry;
  entry.name = profil;
  entry.typ = typ;
  entry.terminal = terminal.empty() ? e.address : terminal;
  entry.from = e.rig.Day(from);
  if (to) entry.to = e.rig.Day(*to);
  entry.file_name = "D-" + profil;
  e.rig.AddDownload(entry);
  e.rig.AddTerminalFile(entry.file_name, typ, base);
  return d;
}

// The lines of the log with the given prefix, in order.
Strings LinesStartingWith(const std::string& log, const std::string& prefix) {
  Strings lines;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t nl = log.find('\n', pos);
    if (nl == std::string::npos) nl = log.size();
    std::string line = log.substr(pos, nl - pos);
    if (line.starts_with(prefix)) lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

TEST(AllDesignsTest, TwoDesignsEachWithItsOwnConnectionAndLogin) {
  E2E e(Address(Block::kAllDesigns, 1));
  // Ordered by type: the logo first, then the welcome board.
  Design board = AddDesign(e, 5, "Empfang", "Willkommen", "welcomeboard", 0, 800);
  Design logo = AddDesign(e, 2, "Firmenlogo", "Logo", "kundendesign", 0, std::nullopt);
  // Another terminal's design stays out.
  AddDesign(e, 3, "Fremd", "Fremdmodul", "internepraesentationen", 0, std::nullopt,
            Address(Block::kAllDesigns, 99));
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  ProcessResult r = e.Run("50");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err << e.LastRunLog();

  const std::string logo_prf = e.sim.Received("prf", "Firmenlogo.prf");
  const std::string board_prf = e.sim.Received("prf", "Empfang.prf");
  ASSERT_FALSE(logo_prf.empty()) << e.sim.Log();
  ASSERT_FALSE(board_prf.empty()) << e.sim.Log();
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 13u) << e.sim.Log();
  const std::string start = e.rig.DayDigits(0);
  const std::string end = TwoYearsOn(start);  // open end and 800 days alike

  Strings logo_part = With(Login(), DownloadCommands("PRF", "2", "Firmenlogo.prf", logo_prf));
  Strings board_part = With(Login(), {"QRYEXC TYP=5 Willkommen.exc"});
  board_part = With(board_part, DownloadCommands("EXC", "5", "Willkommen.exc", board.bytes));
  board_part = With(board_part, DownloadCommands("PRF", "5", "Empfang.prf", board_prf));
  EXPECT_EQ(Strings(commands.begin(), commands.begin() + 4), logo_part);
  EXPECT_EQ(Strings(commands.begin() + 5, commands.end() - 1), board_part);
  // Each time control: the design's own head and 732 day entries.
  const std::string logo_tc = TimeControlHead("2", "*none", "Firmenlogo", start, end);
  const std::string board_tc = TimeControlHead("5", "Willkommen", "Empfang", start, end);
  for (auto [command, head] : {std::pair{commands[4], logo_tc}, std::pair{commands[12], board_tc}}) {
    size_t at = command.find(" " + head);
    ASSERT_NE(at, std::string::npos) << command;
    std::string text = command.substr(at + 1);
    EXPECT_EQ(command.substr(0, at), StrFormat("TIMECTRL %s %zu", CrcHex(text).c_str(),
                                               head.size() + 732 * 9));
    EXPECT_EQ(text.size(), head.size() + 732 * 9);
  }

  // Two connections: the run's own for the first design, a new one for the second.
  EXPECT_EQ(e.sim.Connections(2), 2);
  EXPECT_EQ(e.sim.Received("exc", "Willkommen.exc"), board.bytes);
  EXPECT_FALSE(e.sim.Exists("exc/Fremdmodul.exc"));

  std::string log = e.LastRunLog();
  Strings batch_lines;  // the batch's and the designs' own lines, no separators
  for (const std::string& line : LinesStartingWith(log, "--"))
    if (!line.starts_with("---")) batch_lines.push_back(line);
  EXPECT_EQ(batch_lines,
            (Strings{"--> Start Download alle Kundendesign",
                     "-- Download Kundendesign: Logo.bmp in " + e.address + " ",
                     "-->Download Kundendesign Typ 2",
                     "-- Download Kundendesign: Willkommen.exc in " + e.address + " ",
                     "-->Download Kundendesign Typ 5", "--> Ende Download alle Kundendesign"}))
      << log;
  EXPECT_NE(log.find("----------- SFile : ..\\..\\zusatzmodule\\kundendesign\\Logo.bmp\n"
                     "            SFilePatch : ..\\..\\zusatzmodule\\kundendesign\\\n"
                     "            SFileName : Logo.bmp\n"
                     "----------- ExcName : Logo\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("--> Ende Download alle Kundendesign\n"
                            "****** Programm Kelvara.exe beendet ******\n"))
      << log;

  EXPECT_FALSE(e.site.Exists("zusatzmodule/kundendesign/Firmenlogo.prf"));
  EXPECT_FALSE(e.site.Exists("zusatzmodule/welcomeboard/Empfang.prf"));
  RowState row = e.Status();
  EXPECT_EQ(row.TrmDtp, 50);
  EXPECT_EQ(row.TrmDac, 0);
}

TEST(AllDesignsTest, NoQualifyingDesignLogsOnlyStartAndEnd) {
  E2E e(Address(Block::kAllDesigns, 2));
  // Exactly 731 days, ended yesterday, and a short one: none is long-running.
  AddDesign(e, 3, "Genau731", "Modul731", "internepraesentationen", 0, 731);
  AddDesign(e, 4, "Vorbei", "Vorbeimodul", "externepraesentationen", -800, -1);
  AddDesign(e, 5, "Kurz", "Kurzmodul", "welcomeboard", 0, 10);
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  ProcessResult r = e.Run("50");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  std::string log = e.LastRunLog();
  EXPECT_TRUE(log.ends_with("Terminal: " + e.address + "\n"
                            "--> Start Download alle Kundendesign\n"
                            "--> Ende Download alle Kundendesign\n"
                            "****** Programm Kelvara.exe beendet ******\n"))
      << log;
  // The run's own connection only, with nothing sent.
  EXPECT_EQ(e.sim.Connections(1), 1);
  EXPECT_EQ(e.sim.Commands(), Strings{});
  EXPECT_EQ(e.Status().TrmDac, 0);
}

TEST(AllDesignsTest, UnreachableTerminalAtSecondDesignEndsTheBatch) {
  OdbcRig::Options traced;
  traced.trace = true;
  // The simulator ends after its first connection, so the second connect is
  // refused.
  E2E e(Address(Block::kAllDesigns, 3), {"--max-connections", "1"}, traced);
  Design first = AddDesign(e, 3, "Intern", "Internmodul", "internepraesentationen", 0,
                           std::nullopt);
  AddDesign(e, 5, "Empfang", "Willkommen", "welcomeboard", 0, std::nullopt);
  AddDesign(e, 6, "Nachrichten", "News", "newsboard", 0, std::nullopt);
  e.sim.PutFile("exc/" + first.file, "held");
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  ProcessResult r = e.Run("50");
  // The first failed design's result, the socket error, is the batch's.
  EXPECT_EQ(r.exit_status, ExitFor(10053)) << r.out << r.err;
  EXPECT_EQ(r.err, ResultLine(10053));
  EXPECT_EQ(e.sim.WaitExit(5000), 0);
  EXPECT_EQ(e.sim.Connections(1), 1);
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 4u) << e.sim.Log();
  EXPECT_EQ(commands[2], "QRYEXC TYP=3 Internmodul.exc");
  EXPECT_TRUE(commands[3].starts_with("TIMECTRL ")) << commands[3];

  std::string log = e.LastRunLog();
  // The second design still runs its steps, but sends nothing on the failed
  // channel; the third row is never fetched.
  EXPECT_EQ(LinesStartingWith(log, "-- Download Kundendesign: "),
            (Strings{"-- Download Kundendesign: Internmodul.exc in " + e.address + " ",
                     "-- Download Kundendesign: Willkommen.exc in " + e.address + " "}))
      << log;
  EXPECT_NE(log.find("------------------------- \n\n"
                     "Socket-Error : 10053\n"
                     "-- Download Kundendesign: Willkommen.exc in " + e.address + " \n"
                     "-->Download Kundendesign Typ 5\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("News"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("--> Ende Download alle Kundendesign\n"
                            "****** Programm Kelvara.exe beendet ******\n"))
      << log;

  // The socket error and the end mark reached the row, and nothing after
  // them.
  std::string trace = e.rig.SqlTrace();
  size_t error_write = trace.find("TrmDst = 10053,    TrmDpg = 0   WHERE TrmNam = '" + e.address + "'");
  ASSERT_NE(error_write, std::string::npos) << trace;
  size_t end_write = trace.find("TrmDac = 0  WHERE TrmNam = '" + e.address + "'", error_write);
  ASSERT_NE(end_write, std::string::npos) << trace;
  EXPECT_EQ(trace.find("TrmDst =", end_write), std::string::npos) << trace;
  EXPECT_EQ(e.Status().TrmDst, 10053);
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
