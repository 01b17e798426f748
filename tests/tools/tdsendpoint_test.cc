// The TDS endpoint through the real FreeTDS ODBC driver (tdsodbc 1.3, TDS
// 7.4), in-process ODBC calls on a DSN of support/tds_endpoint.h.  The
// expectations record how the driver reports each fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/odbc.h"
#include "support/addresses.h"
#include "support/site.h"
#include "support/tds_endpoint.h"

namespace kelvara::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Diag {
  std::string state;
  int native = 0;
  std::string message;
};

Diag DiagOf(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1000] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  Diag d;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    d.state = reinterpret_cast<char*>(state);
    d.native = native;
    d.message = reinterpret_cast<char*>(message);
  }
  return d;
}

// Every diagnostic record of the handle, "STATE NATIVE MESSAGE" each.
std::vector<std::string> AllDiags(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<std::string> all;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1000] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length)))
      break;
    all.push_back(std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
                  reinterpret_cast<char*>(message));
  }
  return all;
}

// One ODBC connection through a TdsDsn, with the attributes the program
// sets; everything freed on destruction.
class Connection {
 public:
  Connection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  ~Connection() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // SQLConnect with the login time-out (seconds, 0: none set).
  SQLRETURN Connect(const TdsDsn& dsn, int login_timeout = 0) {
    dsn.SetProcessEnv();
    if (login_timeout > 0)
      SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout)), 0);
    std::string name = dsn.dsn(), user = "kelvara", password = "geheim";
    SQLRETURN rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
    connected_ = SQL_SUCCEEDED(rc);
    return rc;
  }
  Diag ConnectDiag() const { return DiagOf(SQL_HANDLE_DBC, dbc_); }
  std::vector<std::string> ConnectDiags() const { return AllDiags(SQL_HANDLE_DBC, dbc_); }
  std::vector<std::string> StmtDiags() const { return AllDiags(SQL_HANDLE_STMT, stmt_); }

  // A new statement (the previous one freed) with the query time-out
  // (seconds, 0: none set), executed directly.
  SQLRETURN Exec(const std::string& sql, int query_timeout = 0) {
    NewStatement();
    if (query_timeout > 0)
      SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(query_timeout)), 0);
    std::string text = sql;
    return SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  }
  // Frees the statement and allocates a new one.
  void NewStatement() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  SQLHSTMT stmt() const { return stmt_; }
  Diag StmtDiag() const { return DiagOf(SQL_HANDLE_STMT, stmt_); }
  SQLLEN RowCount() const {
    SQLLEN n = -2;
    SQLRowCount(stmt_, &n);
    return n;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Address(int host) { return kelvara::testing::Address(Block::kTdsEndpoint, host); }

TEST(TdsEndpointTest, LogsInAndAnswersAResultSet) {
  TdsEndpoint tds(Address(1),
                  "match FROM T\n"
                  "columns n int s smallint v varchar(10) c char(5)\n"
                  "row 7 -2 '\xE4" "bc' 'ab'\n"  // a Windows-1252 letter
                  "row NULL NULL NULL NULL\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  TestSite site;
  TdsDsn dsn(site, tds);
  Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
  ASSERT_EQ(c.Exec("SELECT n, s, v, c FROM T"), SQL_SUCCESS) << c.StmtDiag().message;

  SQLINTEGER n = 0, s = 0;
  char v[11] = {}, ch[6] = {};
  SQLLEN n_ind = 0, s_ind = 0, v_ind = 0, c_ind = 0;
  SQLBindCol(c.stmt(), 1, SQL_C_LONG, &n, sizeof n, &n_ind);
  SQLBindCol(c.stmt(), 2, SQL_C_LONG, &s, sizeof s, &s_ind);
  SQLBindCol(c.stmt(), 3, SQL_C_CHAR, v, sizeof v, &v_ind);
  SQLBindCol(c.stmt(), 4, SQL_C_CHAR, ch, sizeof ch, &c_ind);
  ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(std::string(v), "\xE4" "bc");  // byte for byte (ClientCharset=CP1252)
  EXPECT_EQ(std::string(ch), "ab   ");  // CHAR(5) comes back blank-padded
  ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
  EXPECT_EQ(n_ind, SQL_NULL_DATA);
  EXPECT_EQ(s_ind, SQL_NULL_DATA);
  EXPECT_EQ(v_ind, SQL_NULL_DATA);
  EXPECT_EQ(c_ind, SQL_NULL_DATA);
  EXPECT_EQ(SQLFetch(c.stmt()), SQL_NO_DATA);

  std::vector<std::string> events = tds.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events[0].starts_with("open 1 from 127.")) << events[0];
  EXPECT_EQ(events[1], "prelogin");
  EXPECT_TRUE(events[2].starts_with("login user=kelvara database=VEDIDIVI app=")) << events[2];
  EXPECT_TRUE(events[2].ends_with(" tds=74000004")) << events[2];
  // The driver sends no statement of its own at the connect.
  EXPECT_EQ(tds.Statements(), (std::vector<std::string>{"SELECT n, s, v, c FROM T"}));
}

// Every login fault ends the connect with SQL_ERROR, within the login
// time-out; the first diagnostic record and the ones after it, as the driver
// gives them through unixODBC (messages start "[unixODBC][FreeTDS][SQL Server]"):
//   silence         HYT00 0 "Timeout expired" after the login time-out, then
//                   08001 0 "Unable to connect to data source"
//   close           08001 0 "Unable to connect to data source", then
//                   01000 20002 "Adaptive Server connection failed"; at once
//   close-prelogin  08001 0 "Unable to connect ...", 01000 20017 "Unexpected
//   garbage         EOF from the server", 01000 20002 "Adaptive Server
//                   connection failed"; at once (the garbage's first bytes
//                   read as a packet header whose length is never reached)
//   refuse          42000 18456 "Login failed for user 'kelvara'.", then
//                   08001 0 "Unable to connect to data source"; at once
struct LoginFault {
  const char* mode;
  int host;
  std::vector<std::string> diags;  // the start of each record, in order
  bool waits;                      // ends at the login time-out, not at once
};

TEST(TdsEndpointTest, LoginFaultsFailTheConnect) {
  const std::string unable = "08001 0 [unixODBC][FreeTDS][SQL Server]Unable to connect to data source";
  const std::string eof = "01000 20017 [unixODBC][FreeTDS][SQL Server]Unexpected EOF from the server";
  const std::string failed = "01000 20002 [unixODBC][FreeTDS][SQL Server]Adaptive Server connection failed";
  const LoginFault faults[] = {
      {"silence", 10, {"HYT00 0 [unixODBC][FreeTDS][SQL Server]Timeout expired", unable}, true},
      {"close", 11, {unable, failed}, false},
      {"close-prelogin", 12, {unable, eof, failed}, false},
      {"garbage", 13, {unable, eof, failed}, false},
      {"refuse", 14,
       {"42000 18456 [unixODBC][FreeTDS][SQL Server]Login failed for user 'kelvara'.", unable},
       false},
  };
  constexpr int kLoginTimeout = 2;
  for (const LoginFault& f : faults) {
    SCOPED_TRACE(f.mode);
    TdsEndpoint tds(Address(f.host), "", f.mode);
    ASSERT_TRUE(tds.Start()) << tds.Output();
    TestSite site;
    TdsDsn dsn(site, tds);
    Connection c;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(c.Connect(dsn, kLoginTimeout), SQL_ERROR);
    double took = SecondsSince(start);
    EXPECT_EQ(c.ConnectDiags(), f.diags);
    if (f.waits) {
      EXPECT_GE(took, kLoginTimeout - 0.2);
    }
    EXPECT_LT(took, f.waits ? kLoginTimeout + 3.0 : 3.0);
    EXPECT_TRUE(tds.WaitForEvent("close 1", 5000)) << tds.Log();
  }
}

// Statement answers as the driver hands them on: the code of SQLExecDirect,
// then SQLRowCount (successful cases) or the diagnostic records (messages
// start "[FreeTDS][SQL Server]"; no driver-manager prefix on a statement):
//   count N   SQL_SUCCESS, SQLRowCount N (also for N = 0)
//   nocount   SQL_NO_DATA (100) from SQLExecDirect, SQLRowCount -1, no record
//   error     SQL_ERROR, the native error and its SQLSTATE (208: 42S02)
//   close     SQL_ERROR, 01000 20017 "Unexpected EOF from the server" (no
//             08S01)
struct StatementCase {
  const char* name;
  const char* rule;  // the answer to "UPDATE T ..."
  SQLRETURN exec;
  SQLLEN row_count;                // checked when exec is not SQL_ERROR
  std::vector<std::string> diags;  // every record, in order
};

TEST(TdsEndpointTest, StatementAnswers) {
  const StatementCase cases[] = {
      {"count1", "count 1", SQL_SUCCESS, 1, {}},
      {"count0", "count 0", SQL_SUCCESS, 0, {}},
      {"nocount", "nocount", SQL_NO_DATA, -1, {}},
      {"error", "error 208 1 16 Invalid object name 'T'.", SQL_ERROR, 0,
       {"42S02 208 [FreeTDS][SQL Server]Invalid object name 'T'."}},
      {"custom_error", "error 50000 1 16 kaputt", SQL_ERROR, 0,
       {"42000 50000 [FreeTDS][SQL Server]kaputt"}},
      {"close", "close", SQL_ERROR, 0,
       {"01000 20017 [FreeTDS][SQL Server]Unexpected EOF from the server"}},
  };
  int host = 20;
  for (const StatementCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    TdsEndpoint tds(Address(host++), std::string("prefix UPDATE T\n") + sc.rule + "\n");
    ASSERT_TRUE(tds.Start()) << tds.Output();
    TestSite site;
    TdsDsn dsn(site, tds);
    Connection c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
    EXPECT_EQ(c.Exec("UPDATE T SET a = 1 WHERE b = 'x' "), sc.exec);
    EXPECT_EQ(c.StmtDiags(), sc.diags);
    if (sc.exec != SQL_ERROR) {
      EXPECT_EQ(c.RowCount(), sc.row_count);
    }
    EXPECT_TRUE(tds.WaitForEvent("rule 1: ", 5000)) << tds.Log();
  }
}

// A rule marked "once" answers the first matching batch only; the next one
// goes on to the following rule.
TEST(TdsEndpointTest, OnceRuleAnswersTheFirstBatchOnly) {
  TdsEndpoint tds(Address(29), "prefix UPDATE\nonce\ncount 1\nprefix UPDATE\ncount 0\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  TestSite site;
  TdsDsn dsn(site, tds);
  Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
  for (SQLLEN expected : {1, 0, 0}) {
    ASSERT_EQ(c.Exec("UPDATE T SET a = 1"), SQL_SUCCESS);
    EXPECT_EQ(c.RowCount(), expected);
  }
  std::vector<std::string> answered;
  for (const std::string& e : tds.Events())
    if (e.starts_with("rule ")) answered.push_back(e);
  EXPECT_EQ(answered, (std::vector<std::string>{"rule 1: count 1", "rule 2: count 0", "rule 2: count 0"}));
}

// A rules file that is not well formed stops the endpoint before it listens.
TEST(TdsEndpointTest, BadRulesStopTheStart) {
  TdsEndpoint tds(Address(28), "match X\ncolumns a int\nrow 'text'\n");
  EXPECT_FALSE(tds.Start());
  EXPECT_TRUE(tds.Output().find("line 3: not a number for a: 'text") != std::string::npos)
      << tds.Output();
}

// A stalled statement with a query time-out of 1 s: SQL_ERROR after about
// that second, records HYT00 0 "Timeout expired" and HY008 0 "Operation was
// cancelled"; the driver sent the attention (the endpoint logs it and
// acknowledges it), and the connection serves the next statement.
TEST(TdsEndpointTest, StalledStatementTimesOutAndCancels) {
  TdsEndpoint tds(Address(30), "prefix UPDATE T\nstall\nmatch SELECT\ncolumns n int\nrow 1\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  TestSite site;
  TdsDsn dsn(site, tds);
  Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(c.Exec("UPDATE T SET a = 1", 1), SQL_ERROR);
  double took = SecondsSince(start);
  EXPECT_EQ(c.StmtDiags(), (std::vector<std::string>{
                               "HYT00 0 [FreeTDS][SQL Server]Timeout expired",
                               "HY008 0 [FreeTDS][SQL Server]Operation was cancelled"}));
  EXPECT_GE(took, 0.8);
  EXPECT_LT(took, 5.0);
  EXPECT_TRUE(tds.WaitForEvent("attention", 5000)) << tds.Log();
  EXPECT_EQ(c.Exec("SELECT n FROM T"), SQL_SUCCESS) << c.StmtDiag().message;
}

// A statement with lock concurrency (SQL_CONCUR_LOCK, as the design list
// set it) is not sent as a batch: the driver opens a server cursor (RPC
// sp_cursoropen), which the endpoint refuses, so SQLExecDirect fails with
// 42000 2812.  Read-only and forward-only, the same statement is a batch.
TEST(TdsEndpointTest, LockingCursorIsAServerCursor) {
  TdsEndpoint tds(Address(32), "match FROM D\ncolumns n int\nrow 5\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  TestSite site;
  TdsDsn dsn(site, tds);
  Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
  for (SQLULEN concurrency : {SQL_CONCUR_LOCK, SQL_CONCUR_READ_ONLY}) {
    SCOPED_TRACE(concurrency);
    c.NewStatement();
    SQLSetStmtAttr(c.stmt(), SQL_ATTR_CURSOR_SCROLLABLE,
                   reinterpret_cast<SQLPOINTER>(SQL_NONSCROLLABLE), SQL_IS_INTEGER);
    SQLSetStmtAttr(c.stmt(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency),
                   SQL_IS_INTEGER);
    std::string sql = "SELECT n FROM D";
    SQLRETURN rc = SQLExecDirect(c.stmt(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    if (concurrency == SQL_CONCUR_LOCK) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(c.StmtDiags(), (std::vector<std::string>{
                                   "42000 2812 [FreeTDS][SQL Server]Could not find stored "
                                   "procedure 'sp_cursoropen'."}));
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.StmtDiag().message;
    }
  }
  std::vector<std::string> events = tds.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "rpc sp_cursoropen"), 1);
  EXPECT_EQ(tds.Statements(), (std::vector<std::string>{"SELECT n FROM D"}));
}

// Statements are Windows-1252 bytes (ClientCharset=CP1252); the driver sends
// them as UCS-2 and they arrive as the letters they stand for.
TEST(TdsEndpointTest, Windows1252StatementArrivesAsItsLetters) {
  TdsEndpoint tds(Address(31), "match N = \ncount 1\n");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  TestSite site;
  TdsDsn dsn(site, tds);
  Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.Connect(dsn))) << c.ConnectDiag().message;
  EXPECT_EQ(c.Exec("UPDATE T SET N = '\xE4\xF6\xFC\xDF\x80\x9F\xC4\tx'"), SQL_SUCCESS);
  std::vector<std::string> statements = tds.Statements();
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back(), "UPDATE T SET N = '\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC\xC5\xB8\xC3\x84\\tx'");
}

}  // namespace
}  // namespace kelvara::testing
