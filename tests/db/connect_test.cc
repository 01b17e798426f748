// DbConnect: credentials from the settings file, the connect through the DSN
// and the console texts of a failed connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/db_context.h"
#include "support/odbc_rig.h"
#include "support/site.h"

// The SQLite ODBC driver does not free the message of an extension that
// failed to load; the broken-rig test below provokes exactly that.  The
// driver's frame shows in the allocation stack only with the slow unwinder
// (SQLite is built without frame pointers).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsqlite3odbc.so\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using kelvara::DbContext;
using kelvara::testing::OdbcRig;
using kelvara::testing::TestSite;

class Connect : public ::testing::Test {
 protected:
  void TearDown() override { kelvara::DbDisconnect(db_); }

  // Runs DbConnect with the rig's environment and returns its console output.
  std::string ConnectOutput(int debug_flag, int& rc) {
    rig_.SetProcessEnv();
    kelvara::DbDisconnect(db_);
    db_.IniPath = rig_.ini_path();
    ::testing::internal::CaptureStdout();
    rc = kelvara::DbConnect(kelvara::Env::Default(), db_, debug_flag != 0);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  TestSite site_;
  OdbcRig rig_{site_};
  DbContext db_;
};

TEST_F(Connect, ConnectsSilentlyWithTheSettingsFile) {
  int rc = -9;
  EXPECT_EQ(ConnectOutput(1, rc), "");
  EXPECT_EQ(rc, 0);
  // The connection serves statements on VEDIDIVI.
  SQLHSTMT stmt;
  ASSERT_TRUE(kelvara::AllocStatement(db_, stmt));
  std::string sql = "SELECT count(*) FROM VEDIDIVI.QVS110LIZ";
  EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

TEST_F(Connect, FailedConnectPrintsTheTraceOnlyWithDebugFlag) {
  rig_.WriteIni({{"DB_SYSTEM", "MSSQL"},
                 {"LOGIN", "sa"},
                 {"PASS", "Gr\xFC\xDF Gott"},
                 {"DATABASE", "NoSuchDsn"}});
  int rc = 0;
  EXPECT_EQ(ConnectOutput(0, rc), "Datenbankverbindung fehlgeschlagen, Fehler: -1\n");
  EXPECT_EQ(rc, -1);
  kelvara::DbDisconnect(db_);
  EXPECT_EQ(ConnectOutput(1, rc),
            "Datenbankverbindung fehlgeschlagen, Fehler: -1\n"
            "DBSys   : MSSQL\n"
            "User    : sa\n"
            "Passwort: Gr\xFC\xDF Gott\n"
            "Net8    : NoSuchDsn\n"
            "Schema  : Vedidivi\n");
  EXPECT_EQ(rc, -1);
}

TEST_F(Connect, DataSourceNameOfMoreThan41CharactersIsNotTaken) {
  const std::string dsn41(41, 'D');
  const std::pair<std::string, std::string> cases[] = {{dsn41, dsn41}, {dsn41 + "D", ""}};
  for (const auto& [value, shown] : cases) {
    rig_.WriteIni({{"DATABASE", value}});
    int rc = 0;
    std::string out = ConnectOutput(1, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("\nNet8    : " + shown + "\nSchema"), std::string::npos) << out;
    kelvara::DbDisconnect(db_);
  }
}

TEST_F(Connect, MissingSettingsFileFailsTheConnect) {
  std::remove(rig_.ini_path().c_str());
  int rc = 0;
  EXPECT_EQ(ConnectOutput(1, rc),
            "Datenbankverbindung fehlgeschlagen, Fehler: -1\n"
            "DBSys   : \nUser    : \nPasswort: \nNet8    : \nSchema  : Vedidivi\n");
  EXPECT_EQ(rc, -1);
}

TEST(Rig, ExtensionThatDoesNotLoadFailsTheRig) {
  TestSite site;
  OdbcRig::Options options;
  options.extension = site.Path("missing_ext.so");
  EXPECT_THROW(OdbcRig(site, options), std::runtime_error);
}

TEST(Rig, TraceShowsTheStatementsTheDatabaseReceived) {
  TestSite site;
  OdbcRig::Options options;
  options.trace = true;
  OdbcRig rig(site, options);
  EXPECT_NE(std::find(site.env().begin(), site.env().end(),
                      "KELVARA_SQL_TRACE=" + rig.trace_path()),
            site.env().end());
  DbContext db;
  ASSERT_EQ(rig.Connect(db), 0);
  SQLHSTMT stmt;
  ASSERT_TRUE(kelvara::AllocStatement(db, stmt));
  std::string sql = "SELECT  TrmLiz   FROM VEDIDIVI.QVS1140TRM WHERE TrmNam = 'a''b' ";
  EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  kelvara::DbDisconnect(db);
  EXPECT_NE(rig.SqlTrace().find(sql + "\n"), std::string::npos) << rig.SqlTrace();
}

}  // namespace
