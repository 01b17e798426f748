// DbConnect: credentials from the settings file, the connect through the DSN
// and the console texts of a failed connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/output.h"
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

TEST_F(Connect, AFailedConnectSaysWhyOnStandardErrorAndInTheLog) {
  // A DSN that names a driver library that does not exist.
  {
    std::FILE* f = std::fopen(rig_.odbc_ini_path().c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("\n[NoDriverDsn]\nDriver=/nonexistent/libkelvara_missing_driver.so\n", f);
    std::fclose(f);
  }
  struct Case {
    const char* dsn;
    const char* state;
    const char* message_part;
  };
  const Case cases[] = {
      {"NoSuchDsn", "IM002", "Data source name not found"},
      {"NoDriverDsn", "01000", "libkelvara_missing_driver.so"},
  };
  for (const Case& c : cases) {
    rig_.WriteIni({{"DATABASE", c.dsn}});
    site_.WriteFile("log/.keep", "");
    const std::string log_path = site_.Path(std::string("log/") + c.dsn + ".txt");
    kelvara::Output out(kelvara::Env::Default());
    out.SetLogPaths(log_path, log_path + ".bak");
    db_.Out = &out;
    int rc = 0;
    ::testing::internal::CaptureStderr();
    const std::string stdout_text = ConnectOutput(0, rc);
    const std::string err = ::testing::internal::GetCapturedStderr();
    db_.Out = nullptr;
    EXPECT_EQ(rc, -1);
    // Standard output keeps exactly its line.
    EXPECT_EQ(stdout_text, "Datenbankverbindung fehlgeschlagen, Fehler: -1\n");
    const std::string head = std::string("ODBC-Fehler: SQLSTATE ") + c.state + ", nativer Fehler ";
    EXPECT_TRUE(err.starts_with(head)) << err;
    EXPECT_NE(err.find(c.message_part), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(std::string(" (Verbindung zu ") + c.dsn + ")\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(site_.ReadFile(std::string("log/") + c.dsn + ".txt").ends_with(err))
        << site_.ReadFile(std::string("log/") + c.dsn + ".txt");
    kelvara::DbDisconnect(db_);
  }
}

TEST_F(Connect, TimeOutKeysAreReadAndTheLoginTimeOutHandedToTheDriver) {
  struct Case {
    const char* login;
    const char* query;
    int want_login;
    int want_query;
  };
  const Case cases[] = {
      {"7", "9", 7, 9},
      {"3600", "1", 3600, 1},
      {"0", "3601", 15, 30},      // out of range: the defaults
      {"", "abc", 15, 30},        // empty, not digits
      {" 7", "7s", 15, 30},       // digits only
      {"-5", "00012", 15, 30},    // no sign, at most four digits
      {nullptr, nullptr, 15, 30}, // no keys at all
  };
  for (const Case& c : cases) {
    // A data source that does not exist: the connection stays unconnected,
    // and the driver manager answers with the login time-out it was handed
    // for the connect.
    std::vector<std::pair<std::string, std::string>> values = {
        {"LOGIN", OdbcRig::kUser}, {"PASS", OdbcRig::kPassword}, {"DATABASE", "NoSuchDsn"}};
    if (c.login) values.push_back({"LOGIN_TIMEOUT", c.login});
    if (c.query) values.push_back({"QUERY_TIMEOUT", c.query});
    rig_.WriteIni(values);
    int rc = 0;
    ::testing::internal::CaptureStderr();
    (void)ConnectOutput(0, rc);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, -1);
    EXPECT_EQ(db_.LoginTimeoutSeconds, c.want_login) << (c.login ? c.login : "(none)");
    EXPECT_EQ(db_.QueryTimeoutSeconds, c.want_query) << (c.query ? c.query : "(none)");
    SQLUINTEGER login = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(db_.Dbc, SQL_ATTR_LOGIN_TIMEOUT, &login, 0, nullptr)));
    EXPECT_EQ(login, static_cast<SQLUINTEGER>(c.want_login));
  }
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
