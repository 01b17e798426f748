// The site's product codes in a run: the real binary, the settings file
// written with kelvara-ini, the statement trace of the ODBC rig and the
// terminal simulator.
#include <gtest/gtest.h>

#include <string>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

const char kDefaultVersionQuery[] =
    "SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  LizPrd LIKE '1140-001%'  OR  "
    "LizPrd LIKE '1140-002%'  OR  LizPrd LIKE '1140-003%'  OR  LizPrd LIKE '1140-004%'  OR  "
    "LizPrd LIKE '1140-005%'  OR  LizPrd LIKE '1140-006%'  OR  LizPrd LIKE '1140-007%'  OR  "
    "LizPrd LIKE '1140-008%'  OR  LizPrd LIKE '1140-009%' \n";

OdbcRig::Options Traced() {
  OdbcRig::Options options;
  options.trace = true;
  return options;
}

TEST(ProductCodesRun, WithoutTheKeyTheStatementIsTheBuiltInOne) {
  E2E e(Address(Block::kProductCodesRun, 1), {"--report-text", "200 END"}, Traced());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(e.rig.SqlTrace(), kDefaultVersionQuery)) << e.rig.SqlTrace();
}

TEST(ProductCodesRun, ConfiguredCodesDecideTheDataVersion) {
  E2E e(Address(Block::kProductCodesRun, 2), {"--report-text", "200 END"}, Traced());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  ASSERT_EQ(RunProcess({KELVARA_INI_BIN, "codes", "set", e.rig.ini_path(), "2000-001,2000-002",
                        "2000-003"},
                       "")
                .exit_status,
            0);
  // Only a product of the configured codes carries the newer data version.
  e.rig.SetDataVersion("05.10", "2000-003-07");
  e.rig.Exec("UPDATE QVS1140TRM SET TrmLiz = '12', TrmMnd = '7' WHERE TrmNam = '" + e.address + "'");
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(e.rig.SqlTrace(),
                       "SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  "
                       "LizPrd LIKE '2000-001%'  OR  LizPrd LIKE '2000-002%'  OR  "
                       "LizPrd LIKE '2000-003%' \n"
                       "SELECT  TrmLiz, TrmMnd  FROM  VEDIDIVI.QVS1140TRM  WHERE  "
                       "TrmNam = '" + e.address + "'\n"))
      << e.rig.SqlTrace();
}

TEST(ProductCodesRun, AMalformedCodeEndsTheRunBeforeTheTerminal) {
  E2E e(Address(Block::kProductCodesRun, 3), {}, Traced());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  e.rig.WriteIni({{"LOGIN", OdbcRig::kUser},
                  {"PASS", OdbcRig::kPassword},
                  {"DATABASE", e.rig.dsn()},
                  {"PRODUCT_CODES", "1140-001,1140-01"}});
  // A mark the run must replace by its own and then clear.
  e.rig.Exec("UPDATE QVS1140TRM SET TrmDac = 7 WHERE TrmNam = '" + e.address + "'");
  for (bool debug : {false, true}) {
    ProcessResult r = e.Run("30", "", "", debug);
    EXPECT_EQ(r.exit_status, 1) << debug;
    const std::string line =
        "Produktcode \"1140-01\" in PRODUCT_CODES (Quorivant.Ini) hat nicht die Form nnnn-nnn";
    EXPECT_EQ(r.out, (debug ? "DbConnect\n" : "") + line + " !!!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(e.LastRunLog().ends_with(line + " --> Abbruch\n")) << e.LastRunLog();
    EXPECT_EQ(e.sim.Connections(0), 0);
    RowState row = e.Status();
    EXPECT_EQ(row.TrmDac, 0) << debug;
    EXPECT_EQ(row.TrmDtp, 30);  // the job-start write came first
    EXPECT_FALSE(Contains(e.rig.SqlTrace(), "QVS110LIZ")) << e.rig.SqlTrace();
    e.rig.Exec("UPDATE QVS1140TRM SET TrmDac = 7, TrmDtp = 0 WHERE TrmNam = '" + e.address + "'");
  }
}

// A PRODUCT_CODES line longer than the program's line read (25 codes) is
// named and ends the run, as a malformed code does; it is not taken for the
// built-in codes.
TEST(ProductCodesRun, AValueLineTooLongEndsTheRunBeforeTheTerminal) {
  E2E e(Address(Block::kProductCodesRun, 4), {}, Traced());
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  std::string codes;
  for (int i = 100; i < 125; ++i) codes += (codes.empty() ? "3000-" : ",3000-") + std::to_string(i);
  e.rig.WriteIni({{"LOGIN", OdbcRig::kUser},
                  {"PASS", OdbcRig::kPassword},
                  {"DATABASE", e.rig.dsn()},
                  {"PRODUCT_CODES", codes}});
  ProcessResult r = e.Run("30");
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  // Line 8: "4;PRODUCT_CODES;" and 464 hexadecimal characters.
  const std::string line =
      "PRODUCT_CODES (Quorivant.Ini): Zeile 8 hat 480 Zeichen, gelesen werden hoechstens 398";
  EXPECT_EQ(r.out, line + " !!!\n");
  EXPECT_TRUE(e.LastRunLog().ends_with(line + " --> Abbruch\n")) << e.LastRunLog();
  EXPECT_EQ(e.sim.Connections(0), 0);
  EXPECT_EQ(e.Status().TrmDac, 0);
  EXPECT_FALSE(Contains(e.rig.SqlTrace(), "QVS110LIZ")) << e.rig.SqlTrace();

  // kelvara-ini says the same and refuses to write such a value.
  ProcessResult show = RunProcess({KELVARA_INI_BIN, "codes", "show", e.rig.ini_path()}, "");
  EXPECT_EQ(show.exit_status, 2);
  EXPECT_NE(show.err.find("line 8 has 480 characters"), std::string::npos) << show.err;
  EXPECT_EQ(RunProcess({KELVARA_INI_BIN, "codes", "set", e.rig.ini_path(), codes}, "").exit_status,
            2);
}

}  // namespace
}  // namespace kelvara::testing
