/*
 * Builds a SQLite database that tests and the program reach through an ODBC DSN. Setup derives
 * every path from a directory, creates the schema, writes odbc.ini and Quorivant.Ini, and then
 * connects once through the DSN to prove the extension works. The seeding methods insert rows
 * through the RAII Statement, and ReadStatus reads a terminal's status back. Fault settings for
 * the extension go to the site's environment list for program runs and to this process's
 * environment for Connect. WriteLock holds a transaction on its own connection, optionally ended
 * by a timer thread.
 */
#include "support/odbc_rig.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/time_stamps.h"

namespace kelvara::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema = R"sql(
-- Terminals: the status columns the program writes and the tenant keys.
CREATE TABLE QVS1140TRM (
  TrmNam VARCHAR(255) NOT NULL PRIMARY KEY,
  TrmDtd VARCHAR(14),
  TrmDbe VARCHAR(50),
  TrmDnm VARCHAR(255),
  TrmDtp SMALLINT,
  TrmDst SMALLINT,
  TrmDpg SMALLINT,
  TrmDac SMALLINT,
  TrmLiz CHAR(5),
  TrmMnd CHAR(5)
);
-- Product versions.
CREATE TABLE QVS110LIZ (
  LizPrd VARCHAR(20) NOT NULL,
  LizVer VARCHAR(10)
);
-- Download list.  Names compare as SQL Server compares them, trailing
-- blanks ignored (RTRIM), so a name stored padded (as from a CHAR(n) column)
-- matches its trimmed form.  Dates and times are text "YYYY-MM-DD HH:MM:SS"; DAY makes
-- the bare word DAY of the date functions resolve (only this table has it).
CREATE TABLE G2006DatDnlLst (
  DdlNam VARCHAR(50) NOT NULL COLLATE RTRIM,
  DdlTyp SMALLINT NOT NULL,
  DdlTrm VARCHAR(255),
  DdlDtv TEXT,
  DdlDtb TEXT,
  DdlUzv TEXT,
  DdlUzb TEXT,
  DdlZag INTEGER,
  DdlDnm VARCHAR(255),
  DdlLiz CHAR(5),
  DdlMnd CHAR(5),
  DAY TEXT GENERATED ALWAYS AS ('DAY') VIRTUAL
);
-- Terminal files.
CREATE TABLE O2006TrmDatei (
  TrdNam VARCHAR(255) NOT NULL,
  TrdTyp SMALLINT NOT NULL,
  TrdTxt VARCHAR(255),
  TrdMnd CHAR(5)
);
-- Text lines of text-based designs.
CREATE TABLE G2006TxtDnlLst (
  TxtNam VARCHAR(50) NOT NULL COLLATE RTRIM,
  TxtTyp SMALLINT NOT NULL,
  TxtLfd INTEGER,
  TxtTxt VARCHAR(4000),
  TxtAus VARCHAR(50),
  TxtLiz CHAR(5),
  TxtMnd CHAR(5)
);
)sql";

// Every rig error reaches the test as a std::runtime_error prefixed "ODBC rig: ".
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("ODBC rig: " + what); }

// The extension's fault variables (see sqlserver_ext.c).
constexpr const char* kFailAt = "KELVARA_SQL_FAIL_AT";
constexpr const char* kFailPersist = "KELVARA_SQL_FAIL_PERSIST";
constexpr const char* kFaultLog = "KELVARA_SQL_FAULT_LOG";

// Removing the variables from this process keeps leftovers from failing connections the rig opens
// itself.
void UnsetFaultEnv() {
  for (const char* name : {kFailAt, kFailPersist, kFaultLog}) unsetenv(name);
}

// Drops the fault variables' entries from a NAME=value list.
void EraseFaultEntries(std::vector<std::string>& env) {
  // Matching "NAME=" rather than the bare name keeps look-alikes: "KELVARA_SQL_FAIL_AT=3" is
  // dropped, while "KELVARA_SQL_FAIL_ATX=1" stays.
  std::erase_if(env, [](const std::string& entry) {
    for (const char* name : {kFailAt, kFailPersist, kFaultLog})
      if (entry.starts_with(std::string(name) + "=")) return true;
    return false;
  });
}

// A prepared statement on the rig's connection, finalised on scope exit.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      Fail("cannot prepare \"" + sql + "\": " + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Indexes are 1-based. SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries passed in
  // may die before Step. Each binder returns *this so calls chain.
  Statement& Text(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional binds SQL NULL, not empty text.
  Statement& OptionalText(int index, const std::optional<std::string>& value) {
    if (value) return Text(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  Statement& Int(int index, int value) {
    sqlite3_bind_int(stmt_, index, value);
    return *this;
  }
  Statement& OptionalInt(int index, const std::optional<int>& value) {
    if (value) return Int(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  // true while a row is delivered.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail(std::string("statement failed: ") + sqlite3_errmsg(db_));
    return false;
  }
  // The length comes from sqlite3_column_bytes, so embedded NULs survive; a NULL column reads as
  // "", the same as empty text.
  std::string ColumnText(int index) const {
    const unsigned char* t = sqlite3_column_text(stmt_, index);
    int n = sqlite3_column_bytes(stmt_, index);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : "";
  }
  bool ColumnNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
  // A NULL column reads as 0, which is why ReadStatus checks ColumnNull before reading TrmDst.
  int ColumnInt(int index) const { return sqlite3_column_int(stmt_, index); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Binary mode with trunc writes line ends as given and replaces old contents; a failed open or
// write throws.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!f) Fail("cannot write " + path);
}

// A missing file yields "", so FaultLog and SqlTrace are empty before anything has been written.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Only the first diagnostic record is read, as the five-character SQLSTATE followed by the
// message, cut to the buffer.
std::string DiagText(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1000] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message,
                                   &length)))
    return "(no diagnostic record)";
  return std::string(reinterpret_cast<char*>(state)) + " " +
         reinterpret_cast<char*>(message);
}

}  // namespace

OdbcRig::OdbcRig(TestSite& site) : OdbcRig(site, Options()) {}

// Files go under the site's "odbc" directory and the ini under its "Files". The ODBCINI entry lets
// program runs find the DSN.
OdbcRig::OdbcRig(TestSite& site, Options options) : options_(std::move(options)), site_(&site) {
  std::string dir = site.Path("odbc");
  fs::create_directories(dir);
  Setup(dir, site.Path("Files"));
  site.env().push_back(OdbcIniEnv());
  if (options_.trace) site.env().push_back("KELVARA_SQL_TRACE=" + trace_path_);
}

// This form has no site, so nothing is added to a site environment list; callers rely on
// SetProcessEnv through Connect.
OdbcRig::OdbcRig(const std::string& dir, const std::string& files_dir, Options options)
    : options_(std::move(options)) {
  Setup(dir, files_dir);
}

OdbcRig::~OdbcRig() = default;

void OdbcRig::CloseDb::operator()(sqlite3* db) const { sqlite3_close(db); }

const char* OdbcRig::SchemaSql() { return kSchema; }

// The order matters: paths and the DSN name come first, then the database and schema, then both
// ini files, and Probe runs last because it connects through all of them.
void OdbcRig::Setup(const std::string& dir, const std::string& files_dir) {
  db_path_ = dir + "/kelvara.db";
  odbc_ini_path_ = dir + "/odbc.ini";
  trace_path_ = dir + "/sql-trace.txt";
  fault_log_path_ = dir + "/sql-faults.txt";
  ini_path_ = files_dir + "/Quorivant.Ini";
  char name[32];
  // The DSN name is the directory's hash cut to 32 bits as 8 hex digits, giving "Kelvara_" plus 8
  // characters, so rigs in different directories get different names.
  std::snprintf(name, sizeof name, "Kelvara_%08zx", std::hash<std::string>{}(dir) & 0xFFFFFFFF);
  dsn_ = name;

  // Loaded once and never unloaded (see the header).
  static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW);
  if (!installer) Fail("cannot load libodbcinst.so.2");

  sqlite3* db = nullptr;
  // The handle goes into db_ before rc is checked, so CloseDb closes it even when the open failed.
  int rc = sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  db_.reset(db);
  if (rc != SQLITE_OK) Fail("cannot create " + db_path_);
  // Waits up to 5 s for locks held by the program or a WriteLock instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  Exec(kSchema);
  if (!options_.data_version.empty()) AddVersion(kProductCode, options_.data_version);

  // The section is named by the DSN, points at db_path_ and loads options_.extension on each
  // driver connection.
  WriteText(odbc_ini_path_, "[" + dsn_ +
                                "]\n"
                                "Description=Kelvara test database (SQLite)\n"
                                "Driver=SQLite3\n"
                                "Database=" +
                                db_path_ +
                                "\n"
                                "LoadExt=" +
                                options_.extension +
                                "\n"
                                "StepAPI=0\n"
                                "NoCreat=1\n"
                                "Timeout=" +
                                std::to_string(options_.busy_timeout_ms) + "\n");
  // DATABASE carries the DSN name, so the program connects through the DSN written above.
  WriteIni({{"LOGIN", kUser}, {"PASS", kPassword}, {"DB_SYSTEM", kDbSystem}, {"DATABASE", dsn_}});
  Probe();
}

// Mirrors into this process what the site list holds for program runs. Stale fault variables are
// cleared first and set again only while a fault is armed.
void OdbcRig::SetProcessEnv() const {
  setenv("ODBCINI", odbc_ini_path_.c_str(), 1);
  if (options_.trace)
    setenv("KELVARA_SQL_TRACE", trace_path_.c_str(), 1);
  else
    unsetenv("KELVARA_SQL_TRACE");
  UnsetFaultEnv();
  if (fail_at_ > 0) {
    setenv(kFailAt, std::to_string(fail_at_).c_str(), 1);
    if (fail_persist_) setenv(kFailPersist, "1", 1);
    setenv(kFaultLog, fault_log_path_.c_str(), 1);
  }
}

// Statement numbers are 1-based. ClearFaults runs first so that entries from an earlier call are
// not left beside the new ones in the site list.
void OdbcRig::FailStatement(int n, bool persist) {
  if (n < 1) Fail("statement numbers start at 1, not " + std::to_string(n));
  ClearFaults();
  fail_at_ = n;
  fail_persist_ = persist;
  if (site_) {
    site_->env().push_back(std::string(kFailAt) + "=" + std::to_string(n));
    if (persist) site_->env().push_back(std::string(kFailPersist) + "=1");
    site_->env().push_back(std::string(kFaultLog) + "=" + fault_log_path_);
  }
}

// Deleting the fault log leaves FaultLog showing only runs made after this call; a missing file is
// ignored.
void OdbcRig::ClearFaults() {
  fail_at_ = 0;
  fail_persist_ = false;
  if (site_) EraseFaultEntries(site_->env());
  UnsetFaultEnv();
  std::remove(fault_log_path_.c_str());
}

std::string OdbcRig::FaultLog() const { return ReadText(fault_log_path_); }

// Connects through the DSN exactly as the program does and checks that the
// extension's functions and the VEDIDIVI schema are there.
void OdbcRig::Probe() const {
  // The probe's own statement stays out of the trace and is never failed.
  setenv("ODBCINI", odbc_ini_path_.c_str(), 1);
  unsetenv("KELVARA_SQL_TRACE");
  UnsetFaultEnv();
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::string failure;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string dsn = dsn_;
  std::string user = kUser;
  std::string password = kPassword;
  // SQLConnect takes non-const SQLCHAR*, hence the local copies.
  SQLRETURN rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    failure = "cannot connect to DSN " + dsn + ": " + DiagText(SQL_HANDLE_DBC, dbc);
  } else {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // getdate() and the VEDIDIVI schema resolve only through the extension, so this SELECT tests
    // that the extension loaded.
    std::string sql = "SELECT getdate(), count(*) FROM VEDIDIVI.QVS1140TRM";
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    char now[64] = {};
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(rc)) {
      SQLBindCol(stmt, 1, SQL_C_CHAR, now, sizeof now, &indicator);
      rc = SQLFetch(stmt);
    }
    if (!SQL_SUCCEEDED(rc)) {
      failure = "the SQL Server extension " + options_.extension +
                " is not working on the DSN (did it load?): " + DiagText(SQL_HANDLE_STMT, stmt);
    } else if (std::string(now).size() != 19 || now[4] != '-' || now[13] != ':') {
      failure = std::string("getdate() gave \"") + now + "\"";
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  // Both handles are freed on either path before Fail throws.
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  if (!failure.empty()) Fail(failure);
}

void OdbcRig::WriteIni(const std::vector<std::pair<std::string, std::string>>& values) const {
  WriteQuorivantIni(ini_path_, values);
}

// Each pair gives two lines numbered from 1; for example the first pair gives "1;Kelvara;LOGIN"
// and then "1;LOGIN;" followed by the encrypted hex.
void WriteQuorivantIni(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  int number = 0;
  for (const auto& [key, value] : values) {
    ++number;
    text += std::to_string(number) + ";Kelvara;" + key + "\n";
    text += std::to_string(number) + ";" + key + ";" + BlowfishEncryptHex(value, kIniKey) + "\n";
  }
  WriteText(path, text);
}

// sqlite3_exec runs every statement in the text; SQLite's message is copied and freed before the
// throw.
void OdbcRig::Exec(const std::string& sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    Fail("\"" + sql + "\" failed: " + message);
  }
}

// Returns the first column of the first row, or "" when there is no row or the value is NULL.
std::string OdbcRig::QueryText(const std::string& sql) const {
  Statement s(db_.get(), sql);
  if (!s.Step()) return "";
  return s.ColumnText(0);
}

// The text columns start empty and TrmDtp and TrmDpg start at 0; only TrmDst may be NULL, taken
// from the seed.
void OdbcRig::AddTerminal(const std::string& name, const std::string& liz,
                          const std::string& mnd, const TerminalSeed& seed) const {
  Statement s(db_.get(),
              "INSERT INTO QVS1140TRM (TrmNam, TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, "
              "TrmDac, TrmLiz, TrmMnd) VALUES (?, '', '', '', 0, ?, 0, ?, ?, ?)");
  s.Text(1, name).OptionalInt(2, seed.TrmDst).Int(3, seed.TrmDac).Text(4, liz).Text(5, mnd).Step();
}

// All version rows are removed, so an empty version leaves the table empty.
void OdbcRig::SetDataVersion(const std::string& version, const std::string& product) const {
  Exec("DELETE FROM QVS110LIZ");
  if (!version.empty()) AddVersion(product, version);
}

void OdbcRig::AddVersion(const std::string& product, const std::string& version) const {
  Statement s(db_.get(), "INSERT INTO QVS110LIZ (LizPrd, LizVer) VALUES (?, ?)");
  s.Text(1, product).Text(2, version).Step();
}

// An empty e.to stores NULL, which is how an entry with an open end is written.
void OdbcRig::AddDownload(const DownloadEntry& e) const {
  Statement s(db_.get(),
              "INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, "
              "DdlUzb, DdlZag, DdlDnm, DdlLiz, DdlMnd) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.Text(1, e.name)
      .Int(2, e.typ)
      .Text(3, e.terminal)
      .Text(4, e.from)
      .OptionalText(5, e.to)
      .Text(6, e.from_time)
      .Text(7, e.to_time)
      .Int(8, e.mode)
      .Text(9, e.file_name)
      .Text(10, e.liz)
      .Text(11, e.mnd)
      .Step();
}

void OdbcRig::AddTerminalFile(const std::string& name, int typ, const std::string& text,
                              const std::string& mnd) const {
  Statement s(db_.get(), "INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt, TrdMnd) VALUES (?, ?, ?, ?)");
  s.Text(1, name).Int(2, typ).Text(3, text).Text(4, mnd).Step();
}

void OdbcRig::AddTextLine(const TextLine& line) const {
  Statement s(db_.get(),
              "INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus, TxtLiz, "
              "TxtMnd) VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.Text(1, line.name)
      .Int(2, line.typ)
      .Int(3, line.number)
      .Text(4, line.text)
      .OptionalText(5, line.alignment)
      .Text(6, line.liz)
      .Text(7, line.mnd)
      .Step();
}

// The offset becomes a modifier such as "+3 days" or "-2 days" (0 gives "+0"), applied to local
// time and cut to midnight.
std::string OdbcRig::Day(int offset) const {
  Statement s(db_.get(), "SELECT strftime('%Y-%m-%d 00:00:00', 'now', 'localtime', ? || ' days')");
  s.Text(1, (offset >= 0 ? "+" : "") + std::to_string(offset));
  if (!s.Step()) Fail("no date");
  return s.ColumnText(0);
}

std::string OdbcRig::DayDigits(int offset) const { return testing::DayDigits(Day(offset)); }

std::optional<RowState> OdbcRig::ReadStatus(const std::string& terminal) const {
  Statement s(db_.get(),
              "SELECT TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac FROM QVS1140TRM "
              "WHERE TrmNam = ?");
  s.Text(1, terminal);
  if (!s.Step()) return std::nullopt;
  RowState row;
  row.TrmDtd = s.ColumnText(0);
  row.TrmDbe = s.ColumnText(1);
  row.TrmDnm = s.ColumnText(2);
  row.TrmDtp = s.ColumnInt(3);
  // TrmDst is set only for a non-NULL value, so NULL and 0 stay distinct.
  if (!s.ColumnNull(4)) row.TrmDst = s.ColumnInt(4);
  row.TrmDpg = s.ColumnInt(5);
  row.TrmDac = s.ColumnInt(6);
  return row;
}

// SetProcessEnv must come first because DbConnect runs in this process and reads ODBCINI and the
// fault variables from its environment.
int OdbcRig::Connect(DbContext& db) const {
  SetProcessEnv();
  db.IniPath = ini_path_;
  return DbConnect(Env::Default(), db, false);
}

std::string OdbcRig::SqlTrace() const { return ReadText(trace_path_); }

// The lock's connection and, with a timer, the thread that releases it.
struct OdbcRig::WriteLock::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool release_requested = false;
  sqlite3* db = nullptr;  // null once released
  std::thread timer;

  // Runs under the mutex and returns when db is null, so whichever of the timer and Release comes
  // second does nothing. ROLLBACK discards anything the lock's transaction held.
  void ReleaseNow() {
    std::lock_guard lock(mutex);
    if (!db) return;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
  }
};

OdbcRig::WriteLock::WriteLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
OdbcRig::WriteLock::WriteLock(WriteLock&&) noexcept = default;

// The lock already held is released first so it is not left open with no owner.
OdbcRig::WriteLock& OdbcRig::WriteLock::operator=(WriteLock&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
  }
  return *this;
}

OdbcRig::WriteLock::~WriteLock() { Release(); }

// A moved-from lock has no state. Setting the flag and notifying wakes the timer early, joining it
// comes before ReleaseNow, and a second call finds nothing left to do.
void OdbcRig::WriteLock::Release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->release_requested = true;
  }
  state_->wake.notify_all();
  if (state_->timer.joinable()) state_->timer.join();
  state_->ReleaseNow();
}

bool OdbcRig::WriteLock::held() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->db != nullptr;
}

OdbcRig::WriteLock OdbcRig::HoldWriteLock(std::chrono::milliseconds release_after,
                                          LockMode mode) const {
  auto state = std::make_unique<WriteLock::State>();
  if (sqlite3_open_v2(db_path_.c_str(), &state->db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(state->db);
    Fail("cannot open " + db_path_ + " for the lock");
  }
  sqlite3_busy_timeout(state->db, 5000);
  // IMMEDIATE blocks other writers while readers go on; EXCLUSIVE blocks readers too.
  const char* begin = mode == LockMode::kExclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
  if (sqlite3_exec(state->db, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(state->db);
    sqlite3_close(state->db);
    Fail(std::string(begin) + " failed: " + message);
  }
  // With no positive delay, the lock lasts until Release or destruction.
  if (release_after.count() > 0) {
    WriteLock::State* s = state.get();
    // The thread uses the raw State pointer; Release joins the thread before the unique_ptr can
    // free the State.
    s->timer = std::thread([s, release_after] {
      {
        std::unique_lock lock(s->mutex);
        // wait_for returns early once release_requested is set; on either wake-up the thread then
        // releases the lock.
        s->wake.wait_for(lock, release_after, [s] { return s->release_requested; });
      }
      s->ReleaseNow();
    });
  }
  return WriteLock(std::move(state));
}

}  // namespace kelvara::testing
