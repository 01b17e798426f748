/*
 * Connects a DbContext to its ODBC data source using the values of the connection settings file,
 * and provides the statement helpers the rest of the database code calls. ConnectWithSettings
 * reads the six keys, fills in the time-outs and passes login, password and data source to
 * OdbcConnect. OdbcConnect allocates the environment and connection and runs SQLConnect through
 * DriverCall; DescribeConnectFailure then turns a failure into db.Failure. Statements are
 * allocated with AllocStatement or Statement and are executed and fetched through DriverCall; a
 * driver failure lands in db.Diag, which DiagLine formats and ReportDiag writes. Once db.Abandoned
 * is set, allocation, freeing and disconnect leave the handles alone.
 */
#include "db/db_context.h"

#include "db/sql_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/path.h"
#include "base/console.h"
#include "base/crypto.h"
#include "base/text.h"

namespace kelvara {

namespace {

// Field sizes of DbConnect and OdbcConnect (characters, without the zero).
constexpr size_t kDbSystemChars = 40;
// The longest DATABASE value ConnectWithSettings takes as the data source; a longer value leaves
// the data source empty, and DescribeConnectFailure names it.
constexpr size_t kDsnMaxChars = 41;
// Each text handed to SQLConnect is cut to this many characters.
constexpr size_t kConnectFieldChars = 23;

// Size of the message buffer SQL_Diag gives SQLGetDiagRec, passed as its length as well; a longer
// driver message comes back cut.
constexpr size_t kDiagMessageBuffer = 1000;

}  // namespace

// At most four characters, so the digit loop cannot overflow an int. For example "0030" gives 30,
// "0" and "5000" fail the range check, and "1e3" fails on the 'e'. On any failure `seconds` keeps
// its old value.
bool ParseTimeoutSeconds(std::string_view text, int& seconds) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxTimeoutSeconds) return false;
  seconds = value;
  return true;
}

namespace {

// The texts of the connect, each through a 24-byte field; the password is
// wiped when the last holder lets go (the driver thread may hold it longer
// than the run, when the connect is given up).
struct ConnectFields {
  std::string user;
  std::string password;
  std::string dsn;
  ~ConnectFields() { WipeMemory(password.data(), password.size()); }
};

}  // namespace

int OdbcConnect(DbContext& db, const std::string& user, const std::string& password,
                const std::string& dsn) {
  // The lambda captures this pointer, not the strings, so the buffers SQLConnect reads stay valid
  // until both this call and the driver thread have let go.
  auto fields = std::make_shared<ConnectFields>();
  fields->user = SubstringCopy(user, 0, kConnectFieldChars);
  fields->password = SubstringCopy(password, 0, kConnectFieldChars);
  fields->dsn = SubstringCopy(dsn, 0, kConnectFieldChars);
  // Set before any allocation so that a diagnostic line or db.Failure names the data source as it
  // was cut to 23 characters.
  db.Dsn = fields->dsn;

  // Only SQL_ERROR counts as a failure here; there is no environment handle yet to ask, so the
  // program writes its own record.
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &db.Henv) == SQL_ERROR) {
    db.Diag = SqlDiagRecord{"HY000", "ODBC-Umgebung nicht angelegt (SQLAllocHandle)", 0};
    ReportDiag(db, true);
    return -1;
  }
  // The ODBC version must be set on the environment before a connection handle is allocated from
  // it.
  SQLSetEnvAttr(db.Henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                SQL_IS_INTEGER);
  if (SQLAllocHandle(SQL_HANDLE_DBC, db.Henv, &db.Dbc) == SQL_ERROR) {
    // The diagnostic is read from the environment handle, the handle the failed allocation was
    // made on.
    SQL_Diag(db, SQL_HANDLE_ENV, db.Henv);
    ReportDiag(db, true);
    return -1;
  }
  // A server that accepts the connection and never answers the login must
  // not hold the run: the driver gives up after the login time-out.
  (void)SQLSetConnectAttr(db.Dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(db.LoginTimeoutSeconds)),
                          SQL_IS_UINTEGER);
  SQLHDBC dbc = db.Dbc;
  // DriverCall reports a failed SQLConnect itself and can also throw RunStopped on a stop signal;
  // in either case db.Connected stays false.
  SQLRETURN rc = DriverCall(db, SQL_HANDLE_DBC, dbc, [dbc, fields] {
    return SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(fields->dsn.data()), SQL_NTS,
                      reinterpret_cast<SQLCHAR*>(fields->user.data()), SQL_NTS,
                      reinterpret_cast<SQLCHAR*>(fields->password.data()), SQL_NTS);
  });
  // Any code but SQL_SUCCESS or SQL_SUCCESS_WITH_INFO gives -1; the handles stay allocated until
  // DbDisconnect.
  if (!SQL_SUCCEEDED(rc)) return -1;
  db.Connected = true;
  return 0;
}

namespace {

// The settings DbConnect read, for its console trace.
struct ConnectSettings {
  std::string user;
  std::string password;
  std::string db_system;
  std::string dsn;
  ~ConnectSettings() { WipeMemory(password.data(), password.size()); }
};

// Sets db.Failure after a failed connect: the settings file's problem when
// it has one, else the driver's message.
void DescribeConnectFailure(Env& env, DbContext& db, const std::string& dsn_value) {
  // The checks run in order and the first problem wins: the settings file's own problem, then an
  // empty DATABASE, then one longer than kDsnMaxChars. For example, 45 characters gives "... has
  // 45 characters; the program takes at most 41".
  std::string problem = SettingsFileProblem(env, db.IniPath);
  if (problem.empty() && dsn_value.empty())
    problem = SettingsFileName(env, db.IniPath) + ": the value of DATABASE is empty";
  if (problem.empty() && dsn_value.size() > kDsnMaxChars)
    problem = SettingsFileName(env, db.IniPath) + ": the value of DATABASE has " +
              std::to_string(dsn_value.size()) + " characters; the program takes at most " +
              std::to_string(kDsnMaxChars);
  if (!problem.empty()) {
    db.Failure = {kSettingsStep, problem};
    return;
  }
  // The driver is blamed only when the settings are in order; trailing line breaks are cut so the
  // failure line stays one line.
  std::string message = db.Diag.Message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty())
    message = "the driver gives no message (SQLSTATE " +
              (db.Diag.SqlState.empty() ? std::string("-----") : db.Diag.SqlState) + ")";
  db.Failure = {kDatabaseStep, "cannot connect to data source \"" + db.Dsn + "\": " + message};
}

int ConnectWithSettings(Env& env, DbContext& db, ConnectSettings& taken) {
  // Cleared first, so a connect that succeeds leaves both fields empty.
  db.Failure = ConnectFailure();
  std::vector<std::string> settings = GetIniValues(
      env, std::vector<std::string_view>(std::begin(kConnectKeys), std::end(kConnectKeys)),
      db.IniPath);
  // The indexes follow the order of kConnectKeys: login, password, DB_SYSTEM, data source, login
  // time-out, query time-out.
  taken.user = settings[0];
  taken.password = settings[1];
  taken.db_system = SubstringCopy(settings[2], 0, kDbSystemChars);
  const std::string& v = settings[3];
  // An empty or too long value leaves taken.dsn empty. OdbcConnect still runs with it, and the
  // failure is then laid to the settings file.
  if (!v.empty() && v.size() <= kDsnMaxChars) taken.dsn = v;
  // A bad or missing time-out resets to the default rather than keeping a value from an earlier
  // connect on the same context.
  if (!ParseTimeoutSeconds(settings[4], db.LoginTimeoutSeconds))
    db.LoginTimeoutSeconds = kDefaultLoginTimeoutSeconds;
  if (!ParseTimeoutSeconds(settings[5], db.QueryTimeoutSeconds))
    db.QueryTimeoutSeconds = kDefaultQueryTimeoutSeconds;
  // Wipes the vector's copy of the password; the ConnectSettings destructor wipes taken.password.
  WipeMemory(settings[1].data(), settings[1].size());

  int rc = OdbcConnect(db, taken.user, taken.password, taken.dsn);
  // Passes the raw DATABASE value, so DescribeConnectFailure can tell an empty value from a too
  // long one.
  if (rc != 0) DescribeConnectFailure(env, db, v);
  return rc;
}

}  // namespace

// For example "abc" gives "*** (3 Zeichen)", and an empty password gives "(0 Zeichen)" with no
// leading blank.
std::string MaskedPassword(std::string_view password) {
  std::string stars(password.size(), '*');
  return stars + (stars.empty() ? "" : " ") + "(" + std::to_string(password.size()) + " Zeichen)";
}

int DbConnectQuietly(Env& env, DbContext& db) {
  // The settings live on this frame, so the destructor wipes the password on return.
  ConnectSettings taken;
  return ConnectWithSettings(env, db, taken);
}

int DbConnect(Env& env, DbContext& db, bool debug) {
  ConnectSettings taken;
  int rc = ConnectWithSettings(env, db, taken);
  if (rc == 0) return 0;
  ConsolePrintf("Datenbankverbindung fehlgeschlagen, Fehler: %d\n", rc);
  // The trace shows the values as taken, so Net8 is empty when DATABASE was rejected.
  if (debug) {
    ConsolePrintf("DBSys   : %s\nUser    : %s\nPasswort: %s\nNet8    : %s\nSchema  : %s\n",
                  taken.db_system.c_str(), taken.user.c_str(),
                  MaskedPassword(taken.password).c_str(), taken.dsn.c_str(), "Vedidivi");
  }
  return rc;
}

SQLRETURN SQL_Diag(DbContext& db, SQLSMALLINT handle_type, SQLHANDLE handle) {
  // Cleared first, so if SQLGetDiagRec fails, the zeroed buffers leave empty texts and native
  // error 0. The code returned is that of SQLGetDiagRec, not the failed call's.
  db.Diag = SqlDiagRecord();
  std::vector<SQLCHAR> state(256, 0);
  std::vector<SQLCHAR> message(kDiagMessageBuffer, 0);
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, state.data(), &native, message.data(),
                               static_cast<SQLSMALLINT>(kDiagMessageBuffer), &length);
  db.Diag.SqlState = reinterpret_cast<const char*>(state.data());
  db.Diag.Message = reinterpret_cast<const char*>(message.data());
  db.Diag.NativeError = native;
  return rc;
}

bool AllocStatement(DbContext& db, SQLHSTMT& stmt) {
  // Nulled first, so every false return leaves a null handle.
  stmt = SQL_NULL_HSTMT;
  // An abandoned connection belongs to its driver thread, so no new handle is asked for.
  if (db.Abandoned) return false;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, db.Dbc, &stmt);
  // A success code with no handle is treated as a failure as well.
  if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE || stmt == SQL_NULL_HSTMT) {
    stmt = SQL_NULL_HSTMT;
    return false;
  }
  return true;
}

Statement::~Statement() {
  // Frees only a handle this object allocated, and none on an abandoned connection, whose driver
  // thread may still be inside a call on it.
  if (ok_ && !db_.Abandoned) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void SetQueryTimeout(SQLHSTMT stmt, int seconds) {
  (void)SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)),
                       SQL_IS_UINTEGER);
}

SQLRETURN ExecuteStatement(DbContext& db, SQLHSTMT stmt) {
  // The thread gets a copy of the text: the run may go on without it.
  return DriverCall(db, SQL_HANDLE_STMT, stmt, [stmt, text = db.SqlStatementText]() mutable {
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  });
}

SQLRETURN FetchRow(DbContext& db, SQLHSTMT stmt) {
  // With this text the wait notice reads "the database to deliver a row" instead of the
  // statement's first word.
  return DriverCall(db, SQL_HANDLE_STMT, stmt, [stmt] { return SQLFetch(stmt); },
                    "to deliver a row");
}

namespace {

constexpr size_t kDiagStatementChars = 80;

// The statement as the diagnostic line shows it: runs of blanks as one
// blank, at most kDiagStatementChars characters.
std::string ShortStatement(const std::string& text) {
  std::string out;
  for (char c : text) {
    // For example "  SELECT   a  FROM t " becomes "SELECT a FROM t": the empty check drops leading
    // blanks and the loop below drops the trailing one.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Keeps 80 characters and adds "...", so a cut statement is 83 characters long.
  if (out.size() > kDiagStatementChars) out = out.substr(0, kDiagStatementChars) + "...";
  return PrintableText(out);
}

}  // namespace

std::string DiagLine(const DbContext& db, bool connect) {
  // For a statement the place is whatever db.SqlStatementText holds when this is called.
  std::string where = connect ? "Verbindung zu " + PrintableText(db.Dsn)
                              : ShortStatement(db.SqlStatementText);
  std::string message = db.Diag.Message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return StrFormat("ODBC-Fehler: SQLSTATE %s, nativer Fehler %d: %s (%s)",
                   db.Diag.SqlState.empty() ? "-----" : db.Diag.SqlState.c_str(),
                   static_cast<int>(db.Diag.NativeError), PrintableText(message).c_str(),
                   where.c_str());
}

void ReportDiag(DbContext& db, bool connect) {
  const std::string line = DiagLine(db, connect);
  // The log gets the line without a line break; standard error gets it whether or not db.Out is
  // set.
  if (db.Out) db.Out->Log(line);
  ErrorWrite(line + "\n");
}

int FailureCode(const DbContext& db) {
  // For example native error 1234 gives 1234; a record the program made itself has native error 0
  // and gives -1.
  return db.Diag.NativeError != 0 ? db.Diag.NativeError : kNoNativeErrorCode;
}

void DbDisconnect(DbContext& db) {
  // A connection given up stays with its driver thread.
  if (db.Abandoned) return;
  // The cursors are freed before the connection. Nulling them and the handles afterwards makes a
  // second DbDisconnect free nothing.
  if (db.DnllstCursor != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, db.DnllstCursor);
  if (db.TxtlstCursor != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, db.TxtlstCursor);
  db.DnllstCursor = SQL_NULL_HSTMT;
  db.TxtlstCursor = SQL_NULL_HSTMT;
  if (db.Dbc != SQL_NULL_HDBC) {
    // Disconnects before freeing the connection handle; the environment goes last, after every
    // handle allocated from it.
    SQLDisconnect(db.Dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, db.Dbc);
  }
  if (db.Henv != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, db.Henv);
  db.Dbc = SQL_NULL_HDBC;
  db.Henv = SQL_NULL_HENV;
  db.Connected = false;
}

}  // namespace kelvara
