// DbConnect: credentials from the settings file, the connect through the DSN
// and the console texts of a failed connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/output.h"
#include "db/credentials.h"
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
            "Passwort: ********* (9 Zeichen)\n"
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
            "DBSys   : \nUser    : \nPasswort: (0 Zeichen)\nNet8    : \nSchema  : Vedidivi\n");
  EXPECT_EQ(rc, -1);
}

// D22: the trace shows how long the password is, never its characters.
TEST(MaskedPassword, ShowsTheLengthOnly) {
  EXPECT_EQ(kelvara::MaskedPassword(""), "(0 Zeichen)");
  EXPECT_EQ(kelvara::MaskedPassword("x"), "* (1 Zeichen)");
  EXPECT_EQ(kelvara::MaskedPassword("geheim 1"), "******** (8 Zeichen)");
}

// The cause of a failed connect for the run's failure line: what is wrong
// with the settings file, by its absolute path, before the driver's message.
TEST_F(Connect, AFailedConnectNamesItsCause) {
  const std::string file = rig_.ini_path();  // absolute
  const std::string dsn = rig_.dsn();
  using Values = std::vector<std::pair<std::string, std::string>>;
  const Values good = {{"LOGIN", OdbcRig::kUser}, {"PASS", OdbcRig::kPassword}, {"DATABASE", dsn}};
  auto pair = [](int n, const std::string& key, const std::string& hex) {
    return std::to_string(n) + ";Kelvara;" + key + "\n" + std::to_string(n) + ";" + key + ";" +
           hex + "\n";
  };
  auto hex = [](const std::string& value) {
    return kelvara::BlowfishEncryptHex(value, kelvara::kIniKey);
  };
  std::string lower_case = hex("geheim");
  for (char& c : lower_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string contents;  // the settings file; "-" none, "/" a directory
    const char* step;
    std::string cause;
  };
  // The rig's driver takes any login and password: a problem with them shows
  // when the connect fails for another reason too (here: an unknown data
  // source), and the settings file's problem is named first.
  const std::string login_and_dsn =
      pair(1, "LOGIN", hex("kelvara")) + pair(2, "DATABASE", hex("NoSuchDsn"));
  const Case cases[] = {
      {"missing", "-", "settings", file + " is missing"},
      {"a directory", "/", "settings", file + " is unreadable: it is a directory"},
      {"empty", "", "settings", file + " lacks the keys LOGIN, PASS, DATABASE"},
      {"no PASS", login_and_dsn, "settings", file + " lacks the key PASS"},
      {"plain text", login_and_dsn + pair(3, "PASS", "geheim"), "settings",
       file + ": the value of PASS cannot be decrypted"},
      {"lower-case digits", login_and_dsn + pair(3, "PASS", lower_case), "settings",
       file + ": the value of PASS cannot be decrypted"},
      {"no zero byte", pair(1, "LOGIN", "0123456789ABCDEF") + pair(2, "PASS", "0123456789ABCDEF") +
           pair(3, "DATABASE", hex("NoSuchDsn")),
       "settings", file + ": the values of LOGIN, PASS cannot be decrypted"},
      {"a line cut", "1;" + std::string(200, 'G') + "\n1;LOGIN;" + hex("kelvara") + "\n" +
           pair(2, "PASS", hex("geheim")) + pair(3, "DATABASE", hex(dsn)),
       "settings",
       file + ": line 1 has 202 characters; the program reads at most 198 of it, so it does not "
              "read LOGIN"},
      {"empty DATABASE", pair(1, "LOGIN", hex("kelvara")) + pair(2, "PASS", hex("geheim")) +
           pair(3, "DATABASE", hex("")),
       "settings", file + ": the value of DATABASE is empty"},
      {"long DATABASE", pair(1, "LOGIN", hex("kelvara")) + pair(2, "PASS", hex("geheim")) +
           pair(3, "DATABASE", hex(std::string(42, 'D'))),
       "settings", file + ": the value of DATABASE has 42 characters; the program takes at most 41"},
      {"unknown DSN", pair(1, "LOGIN", hex("kelvara")) + pair(2, "PASS", hex("geheim")) +
           pair(3, "DATABASE", hex("NoSuchDsn")),
       "database",
       "cannot connect to data source \"NoSuchDsn\": [unixODBC][Driver Manager]Data source name "
       "not found and no default driver specified"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    if (c.contents == "/") {
      std::filesystem::create_directory(file);
    } else if (c.contents != "-") {
      site_.WriteFile("Files/Quorivant.Ini", c.contents);
    }
    int rc = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ConnectOutput(0, rc), "Datenbankverbindung fehlgeschlagen, Fehler: -1\n") << c.what;
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1) << c.what;
    EXPECT_EQ(db_.Failure.Step, c.step) << c.what;
    EXPECT_EQ(db_.Failure.Cause, c.cause) << c.what;
  }
  std::filesystem::remove_all(file);
  rig_.WriteIni(good);
  int rc = -1;
  EXPECT_EQ(ConnectOutput(0, rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(db_.Failure.Step, "");
  EXPECT_EQ(db_.Failure.Cause, "");
}

// The program's own settings path is relative: run from a directory without
// a site around it, the cause names the working directory.
TEST_F(Connect, TheCauseNamesAWorkingDirectoryWithoutASite) {
  std::filesystem::create_directories(site_.Path("bin/other/work"));
  std::remove(rig_.ini_path().c_str());
  const std::filesystem::path before = std::filesystem::current_path();
  struct Case {
    const char* cwd;
    std::string cause;
  };
  const Case cases[] = {
      // In the site's working directory, whose settings file is missing.
      {"bin/work", site_.Path("Files/Quorivant.Ini") + " is missing"},
      // One level too deep: ../../Files is not there.
      {"bin/other/work", site_.Path("bin/Files/Quorivant.Ini") +
                             " is missing: the working directory " + site_.Path("bin/other/work") +
                             " is not two levels below a site root (kelvara runs in "
                             "SITE/<bin>/<work>)"},
  };
  for (const Case& c : cases) {
    std::filesystem::current_path(site_.Path(c.cwd));
    rig_.SetProcessEnv();
    kelvara::DbDisconnect(db_);
    db_.IniPath = kelvara::kIniPath;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int rc = kelvara::DbConnect(kelvara::Env::Default(), db_, false);
    (void)::testing::internal::GetCapturedStderr();
    (void)::testing::internal::GetCapturedStdout();
    std::filesystem::current_path(before);
    EXPECT_EQ(rc, -1) << c.cwd;
    EXPECT_EQ(db_.Failure.Step, "settings") << c.cwd;
    EXPECT_EQ(db_.Failure.Cause, c.cause) << c.cwd;
  }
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
