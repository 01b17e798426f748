// Database connection and credentials.
//
// DbContext owns the ODBC environment and connection of the run, the two
// cursors (design list and text lines), the statement buffer and the last
// diagnostic record.  DbConnect reads the encrypted credentials from the
// connection settings file, decrypts them (Blowfish, ECB, key "KORVANE") and
// connects through the ODBC 3 API, with a login time-out (D17).
//
// Every failed connect or statement leaves the driver's first diagnostic
// record in db.Diag and reports it (ReportDiag): one log line (when the
// context has the run's Output) and the same line on standard error.
// Standard output keeps only the program's own lines.
#ifndef KELVARA_DB_DB_CONTEXT_H_
#define KELVARA_DB_DB_CONTEXT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "db/driver_call.h"
#include "platform/env.h"
#include "platform/odbc.h"
#include "db/credentials.h"

namespace kelvara {

// Time-outs of the database waits (D17), in whole seconds.  A site sets them
// in the connection settings file; a value that is not a whole number from 1
// to kMaxTimeoutSeconds (digits only) leaves the default.
//   LOGIN_TIMEOUT  the connect's login (SQL_ATTR_LOGIN_TIMEOUT), default 15
//   QUERY_TIMEOUT  every read (SQL_ATTR_QUERY_TIMEOUT), default 30; the
//                  status writes keep kStatusWriteTimeoutSeconds (5)
constexpr const char* kLoginTimeoutKey = "LOGIN_TIMEOUT";
constexpr const char* kQueryTimeoutKey = "QUERY_TIMEOUT";
constexpr int kDefaultLoginTimeoutSeconds = 15;
constexpr int kDefaultQueryTimeoutSeconds = 30;
constexpr int kMaxTimeoutSeconds = 3600;

// The code of a failed statement whose driver gives no native error (a
// time-out HYT00/HYT01, a cancel HY008, a connection given up): -1.  A
// statement with a native error has that number as its code.
constexpr int kNoNativeErrorCode = -1;

// True when `text` is a whole number of seconds from 1 to
// kMaxTimeoutSeconds, digits only; `seconds` is then that number.
[[nodiscard]] bool ParseTimeoutSeconds(std::string_view text, int& seconds);

// The keys DbConnect reads from the connection settings file.
constexpr const char* kConnectKeys[] = {kLoginKey,      kPasswordKey,     "DB_SYSTEM",
                                        kDataSourceKey, kLoginTimeoutKey, kQueryTimeoutKey};

// The steps a failed connect names (the words of the run's failure line).
constexpr const char* kSettingsStep = "settings";
constexpr const char* kDatabaseStep = "database";

// Why a connect failed, in words, for the run's failure line
//   kelvara: <terminal>: <Step>: <Cause> (result -1)
// Step kSettingsStep: the settings file keeps the connect from its login,
// password or data source (SettingsFileProblem in db/credentials.h), or its
// DATABASE value is empty or longer than the program takes:
//   <file>: the value of DATABASE is empty
//   <file>: the value of DATABASE has <n> characters; the program takes at most 41
// Step kDatabaseStep: the driver refused the connect:
//   cannot connect to data source "<DSN>": <the driver's message>
// The cause is the text as it came (a path or the driver's message may hold
// control characters): escape it for a console.
struct ConnectFailure {
  std::string Step;
  std::string Cause;
};

struct SqlDiagRecord {
  std::string SqlState;
  std::string Message;
  int32_t NativeError = 0;
};

struct DbContext {
  SQLHENV Henv = SQL_NULL_HENV;  // the ODBC environment (not kelvara::Env)
  SQLHDBC Dbc = SQL_NULL_HDBC;
  SQLHSTMT DnllstCursor = SQL_NULL_HSTMT;
  SQLHSTMT TxtlstCursor = SQL_NULL_HSTMT;
  std::string SqlStatementText;
  SqlDiagRecord Diag;
  std::string IniPath = kIniPath;
  // The length/indicator variable every column binding shares; nothing reads
  // it (target buffers are cleared before binding instead).
  SQLLEN Indicator = -1;

  int LoginTimeoutSeconds = kDefaultLoginTimeoutSeconds;
  int QueryTimeoutSeconds = kDefaultQueryTimeoutSeconds;
  // The run's output, for the diagnostic log lines; null: standard error only.
  Output* Out = nullptr;
  // What the data source is called in a connect failure's line.
  std::string Dsn;
  // Why the last DbConnect or DbConnectQuietly failed; empty (both fields)
  // after one that connected.
  ConnectFailure Failure;

  // The driver thread of the connection and the state of its waits (see
  // db/driver_call.h).
  DriverThread Driver;
  bool Connected = false;
  // A driver call did not return after its cancel: the connection is never
  // used again.
  bool Abandoned = false;
  // The clean-up after a stop has begun; its database calls end by
  // StopDeadline (set once a stop is known).
  bool StopCleanUp = false;
  std::optional<std::chrono::steady_clock::time_point> StopDeadline;
};

// Connects with the settings of db.IniPath: 0 connected, -1 failed (the
// driver's diagnostic reported, db.Failure says why, then the console
// lines).  The console lines of a failure, on standard output:
//   Datenbankverbindung fehlgeschlagen, Fehler: -1
// and with `debug` the trace of the settings, the password masked (D22):
//   DBSys   : <DB_SYSTEM>
//   User    : <LOGIN>
//   Passwort: <one * per character> (<n> Zeichen)      "(0 Zeichen)" for none
//   Net8    : <DATABASE as taken>
//   Schema  : Vedidivi
[[nodiscard]] int DbConnect(Env& env, DbContext& db, bool debug);
// DbConnect without its console lines (the driver's diagnostic is still
// reported), for tools with output of their own.
[[nodiscard]] int DbConnectQuietly(Env& env, DbContext& db);
// The password as the trace shows it (D22): its length, not its characters.
std::string MaskedPassword(std::string_view password);

[[nodiscard]] int OdbcConnect(DbContext& db, const std::string& user, const std::string& password,
                const std::string& dsn);

// Releases the open cursors, disconnects and frees the connection and the
// environment.  The program itself keeps its connection until the process
// ends; tests and tools that connect more than once use this.
void DbDisconnect(DbContext& db);

// Allocates a statement handle on the connection.  False when the call
// returns SQL_ERROR or yields no handle (no connection, or a connection
// given up); `stmt` is then null.
[[nodiscard]] bool AllocStatement(DbContext& db, SQLHSTMT& stmt);

// A statement handle of its own, freed when it goes out of scope (not on a
// connection given up, whose driver thread may still use it).
class Statement {
 public:
  explicit Statement(DbContext& db) : db_(db) { ok_ = AllocStatement(db, stmt_); }
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  SQLHSTMT get() const { return stmt_; }

 private:
  DbContext& db_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool ok_ = false;
};

// Sets the statement's query time-out (a driver that cannot bound the
// statement still runs it).
void SetQueryTimeout(SQLHSTMT stmt, int seconds);

// Executes db.SqlStatementText on `stmt` through the driver thread
// (DriverCall): the code of SQLExecDirect.  A failure is reported.
SQLRETURN ExecuteStatement(DbContext& db, SQLHSTMT stmt);
// Fetches the next row of `stmt` the same way: the code of SQLFetch.
SQLRETURN FetchRow(DbContext& db, SQLHSTMT stmt);

// Fetches the first diagnostic record of the handle into db.Diag.
SQLRETURN SQL_Diag(DbContext& db, SQLSMALLINT handle_type, SQLHANDLE handle);

// Reports db.Diag: the log line (when db.Out is set) and standard error.
//   ODBC-Fehler: SQLSTATE <state>, nativer Fehler <n>: <message> (<where>)
// where <where> is "Verbindung zu <DSN>" for a connect and the statement
// (its first 80 characters, runs of blanks as one) otherwise.  Control
// characters of the message show as "?".
void ReportDiag(DbContext& db, bool connect);
// The line ReportDiag writes.
std::string DiagLine(const DbContext& db, bool connect);

// The code a failed statement is judged by (D18): the native error of
// db.Diag when it is not 0, else kNoNativeErrorCode.
int FailureCode(const DbContext& db);

}  // namespace kelvara

#endif  // KELVARA_DB_DB_CONTEXT_H_
