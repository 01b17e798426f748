// End-to-end fixture: a site with the ODBC rig, the terminal's row, and a
// terminal simulator on the test's own loopback address.
//
//   E2E e("127.0.1.7", {"--code", "PASS=530"});
//   ASSERT_TRUE(e.Start());
//   ProcessResult r = e.Run("30");                 // user, terminal, type, ...
//   EXPECT_EQ(e.sim.Commands(), ...);
#ifndef KELVARA_TESTS_SUPPORT_E2E_H_
#define KELVARA_TESTS_SUPPORT_E2E_H_

#include <string>
#include <vector>

#include "support/odbc_rig.h"
#include "support/process.h"
#include "support/site.h"
#include "support/termsim.h"

namespace kelvara::testing {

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

  StatusRow Status() const { return rig.ReadStatus(address).value_or(StatusRow{}); }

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

// The two login commands the terminal receives from every job but the
// clock job.
inline std::vector<std::string> Login() { return {"USER Supervisor", "PASS w4k7m213p9dfqe"}; }

using Strings = std::vector<std::string>;

// a followed by b.
Strings With(Strings a, const Strings& b);
bool Contains(const std::string& text, const std::string& part);

// Expected wire texts, computed here from their definitions (bitwise CRC and
// a separate MD5), not by the program's own functions.
std::string CrcHex(const std::string& bytes);
// MD5 over the lower-cased file name followed by the contents.
std::string Checksum(const std::string& name, const std::string& bytes);
// The start and end command of one file download ("EXC" or "PRF").
Strings DownloadCommands(const std::string& kind, const std::string& typ_text,
                         const std::string& name, const std::string& bytes);
// The ddmmyyyy text of a date two years on (day and month kept).
std::string TwoYearsOn(const std::string& ddmmyyyy);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_E2E_H_
