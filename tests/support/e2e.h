// End-to-end fixture: a site with the ODBC rig, the terminal's row, and a
// terminal simulator on the test's own loopback address.
//
//   E2E e(Address(Block::kRunSequence, 7), {"--code", "PASS=530"});
//   ASSERT_TRUE(e.Start());
//   ProcessResult r = e.Run("30");                 // user, terminal, type, ...
//   EXPECT_EQ(e.sim.Commands(), ...);
#ifndef KELVARA_TESTS_SUPPORT_E2E_H_
#define KELVARA_TESTS_SUPPORT_E2E_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/md5.h"
#include "support/odbc_rig.h"
#include "support/process.h"
#include "support/site.h"
#include "support/termsim.h"
#include "support/time_stamps.h"

namespace kelvara::testing {

// The terminal's status row; a missing row fails the test (and reads as an
// empty row), so that it never passes for a cleared one.
inline RowState RequireStatus(const OdbcRig& rig, const std::string& terminal) {
  std::optional<RowState> row = rig.ReadStatus(terminal);
  if (!row) ADD_FAILURE() << "no status row for " << terminal;
  return row.value_or(RowState{});
}

struct E2E {
  explicit E2E(const std::string& address, std::vector<std::string> sim_options = {},
               OdbcRig::Options rig_options = {})
      : address(address), rig(site, rig_options), sim(address, std::move(sim_options)) {
    rig.AddTerminal(address);
  }

  bool Start() { return sim.Start(); }

  // kelvara tester <address> <typ> <profil> <quelle> *NONE [/D]
  ProcessResult Run(const std::string& typ, const std::string& profil = "",
                    const std::string& quelle = "", bool debug = false) {
    std::vector<std::string> args{"tester", address, typ, profil, quelle, "*NONE"};
    if (debug) args.push_back("/D");
    return site.Run(args);
  }

  // The terminal's status row (see RequireStatus).
  RowState Status() const { return RequireStatus(rig, address); }

  // The log lines of the last run (from its start banner on).
  std::string LastRunLog() const {
    std::string log = site.Log();
    size_t start = log.rfind("****** Start Kelvara.exe");
    return start == std::string::npos ? log : log.substr(start);
  }

  std::string address;
  TestSite site;
  OdbcRig rig;
  TermSim sim;
};

// An end-to-end case as data, in the manner of a case file: how the terminal
// behaves, the command line, and what the run must leave behind.  A file
// lists its cases in a table and runs them with one parameterised test:
//
//   class FaultTest : public ::testing::TestWithParam<RunCase> {};
//   TEST_P(FaultTest, ExitRowAndLog) {
//     RunAndCheck(GetParam(), Address(Block::kX, GetParam().host));
//   }
//   INSTANTIATE_TEST_SUITE_P(Cases, FaultTest, ::testing::ValuesIn(kCases), CaseName);
//
// Every case also checks that the run ends with the row's mark cleared
// (TrmDac 0, from the rig's seed 7).
struct RunCase {
  std::string name;  // letters, digits and "_": the case's name in test output
  int host = 0;      // the terminal: this host in the file's block
  std::vector<std::string> sim{};  // simulator options
  bool listening = true;           // false: no simulator, nothing listens
  // Files put on the site before the run: path below the root, bytes.
  std::vector<std::pair<std::string, std::string>> files{};
  std::string typ = "30";
  std::string profil{};
  std::string quelle{};
  bool debug = false;
  // What the run must give; what is left unset is not checked.
  int exit_status = 0;
  std::optional<std::string> err{};       // standard error, exactly (but the failure line)
  // The failure line behind "kelvara: <terminal>: ", exactly.  Unset: a run
  // that fails has one, a run that succeeds none.
  std::optional<std::string> failure{};
  std::optional<std::string> out{};       // standard output, exactly
  std::vector<std::string> out_has{};     // parts of standard output
  std::optional<std::string> out_end{};   // the end of standard output
  std::optional<std::vector<std::string>> commands{};  // the terminal's commands
  std::optional<size_t> command_count{};  // how many commands it received
  std::optional<int> status{};            // TrmDst
  bool status_null = false;               // TrmDst must be NULL
  std::optional<int> progress{};          // TrmDpg
  std::vector<std::string> log_has{};     // parts of the run's log
  std::vector<std::string> log_lacks{};   // texts the run's log must not hold
  std::vector<std::string> absent{};      // site paths that must not exist after
  bool at_once = false;  // ends well within the 30-second socket time-out
};

void PrintTo(const RunCase& c, std::ostream* os);
std::string CaseName(const ::testing::TestParamInfo<RunCase>& info);
// Runs the case against a terminal at `address` and checks all it lists
// (gtest assertions).
void RunAndCheck(const RunCase& c, const std::string& address);

// The two login commands the terminal receives from every job but the
// clock job.
inline std::vector<std::string> Login() { return {"USER Supervisor", "PASS w4k7m213p9dfqe"}; }

using Strings = std::vector<std::string>;

// a followed by b.
Strings With(Strings a, const Strings& b);
bool Contains(const std::string& text, const std::string& part);
// How often `part` occurs in `text`, overlapping occurrences included.
size_t Count(const std::string& text, const std::string& part);

// Expected wire texts, computed here from their definitions (the bitwise
// CRC below, MD5 in support/md5.h), not by the program's own functions.
// CRC-16/ARC of the bytes (start 0), lower-case hexadecimal without leading
// zeros.
std::string CrcHex(const std::string& bytes);
// The start and end command of one file download ("EXC" or "PRF").
Strings DownloadCommands(const std::string& kind, const std::string& typ_text,
                         const std::string& name, const std::string& bytes);

// A time control's text up to "VonBis=", then the whole text of a mode-1
// time control: `entries` days from `start` (ddmmyyyy), each 08:00 to 18:00.
std::string TimeControlHead(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end);
std::string TimeControlText(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end, int entries);
// The command that sends a time control's text.
std::string TimeControlCommand(const std::string& text);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_E2E_H_
