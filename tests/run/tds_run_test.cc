// A run of the program against SQL Server as the sites have it: the real
// FreeTDS ODBC driver talking TDS to the endpoint (support/tds_endpoint.h),
// the terminal simulator on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"
#include "support/tds_endpoint.h"

namespace kelvara::testing {
namespace {

constexpr const char* kRules =
    "match SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ\n"
    "columns LizVer varchar(10)\n"
    "row '05.10'\n"
    "match SELECT  TrmLiz, TrmMnd  FROM  VEDIDIVI.QVS1140TRM\n"
    "columns TrmLiz char(5) TrmMnd char(5)\n"
    "row 'L1' 'M1'\n"
    "prefix UPDATE VEDIDIVI.QVS1140TRM SET\n"
    "count 1\n";

// What each statement the endpoint received is, in order.
std::vector<std::string> StatementKinds(const std::vector<std::string>& statements,
                                        const std::string& terminal) {
  std::vector<std::string> kinds;
  const std::string where = "WHERE TrmNam = '" + terminal + "' ";
  for (const std::string& s : statements) {
    if (s.starts_with("SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  LizPrd LIKE "))
      kinds.push_back("version");
    else if (s == "SELECT  TrmLiz, TrmMnd  FROM  VEDIDIVI.QVS1140TRM  WHERE  TrmNam = '" + terminal + "'")
      kinds.push_back("tenant");
    else if (s.starts_with("UPDATE VEDIDIVI.QVS1140TRM SET") && s.ends_with(where))
      kinds.push_back(Contains(s, "TrmDtp = 21,") ? "start"
                      : Contains(s, "TrmDst = ")  ? "status " + s.substr(s.find("TrmDst = ") + 9, 3)
                      : Contains(s, "TrmDac = 0") ? "end"
                                                  : s);
    else
      kinds.push_back(s);
  }
  return kinds;
}

// The clock reading (type 21) with every statement answered as SQL Server
// would: the data version with tenant keys, the terminal's keys (CHAR(5),
// blank-padded), one row for each status write.  The driver cancels each
// single-row read when the program frees its statement after one fetch:
// the endpoint logs an attention after each SELECT.  The Windows build runs
// it too: Wine's odbc32 hands the DSN to the host's unixODBC and FreeTDS.
TEST(TdsRunTest, ClockReadingRunsThroughFreeTds) {
  struct Case {
    int host;
    std::vector<std::string> sim;
    int result;
    std::vector<std::string> statements;
  } cases[] = {
      {1, {}, 0, {"start", "version", "tenant", "end"}},
      {2, {"--code", "GETTIME=550"}, 550, {"start", "version", "tenant", "status 550", "end"}},
  };
  for (const Case& c : cases) {
    const std::string terminal = Address(Block::kTdsRun, c.host);
    SCOPED_TRACE(terminal);
    TdsEndpoint tds(Address(Block::kTdsRun, 10 + c.host), kRules);
    ASSERT_TRUE(tds.Start()) << tds.Output();
    std::vector<std::string> sim = {"--clock-text", "-X08122026143005"};
    sim.insert(sim.end(), c.sim.begin(), c.sim.end());
    E2E e(terminal, sim);
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    TdsDsn dsn(e.site, tds);

    ProcessResult r = e.Run("21");
    EXPECT_EQ(r.exit_status, ExitFor(c.result)) << r.out << r.err;
    EXPECT_EQ(r.err, ResultLine(c.result));
    EXPECT_EQ(e.sim.Commands().back(), "GETTIME");
    if (c.result == 0) {
      EXPECT_TRUE(Contains(r.out, "DatumUhrzeit=08122026143005")) << r.out;
    }
    EXPECT_EQ(StatementKinds(tds.Statements(), terminal), c.statements) << tds.Log();
    std::string log = tds.Log();
    EXPECT_TRUE(Contains(log, "[login user=kelvara database=VEDIDIVI ")) << log;
    EXPECT_EQ(Count(log, "[attention]"), 2u) << log;
    // The fixture's SQLite database was not touched.
    EXPECT_EQ(e.Status().TrmDac, 7);
  }
}

}  // namespace
}  // namespace kelvara::testing
