// The ODBC test rig: a SQLite database reached through the real unixODBC
// driver manager and the SQLite ODBC driver ("SQLite3" in /etc/odbcinst.ini),
// with our SQL Server extension (kelvara_sqlserver_ext.so) loaded by the DSN,
// so the program's SQL Server statements run unchanged.
//
// One call sets up everything a run of the program needs:
//
//   TestSite site;
//   OdbcRig rig(site);             // database, odbc.ini, Files/Quorivant.Ini,
//                                  // "ODBCINI=..." pushed into site.env()
//   rig.AddTerminal("127.0.0.5");  // the terminal's row in QVS1140TRM, seeded
//   site.Run({...});
//   std::optional<RowState> row = rig.ReadStatus("127.0.0.5");
//
// What the constructor creates (below ROOT/odbc/ for a TestSite):
//   kelvara.db   the database with the five tables of the fixture schema
//                (SchemaSql) and one product-version row (data version
//                Options::data_version, "05.00": no tenant keys)
//   odbc.ini     one DSN (dsn(): "Kelvara_" and 8 hex digits, its own name
//                per rig): Driver=SQLite3, Database=kelvara.db,
//                LoadExt=<extension>, StepAPI=0, NoCreat=1
// and ROOT/Files/Quorivant.Ini with LOGIN, PASS, DB_SYSTEM and DATABASE
// (= the DSN) encrypted as the program reads them.  It then connects once
// through ODBC and runs "SELECT getdate()" on VEDIDIVI, so a rig whose
// extension did not load (the driver only warns) fails at once.
//
// Dates are stored as text "YYYY-MM-DD HH:MM:SS"; Day(n) gives today + n days
// in that form (the extension's getdate() uses the same local clock).  Times
// of day (DdlUzv, DdlUzb) are "HH:MM:SS" or a full date and time.
//
// Fixture rows are written and read with the SQLite C API on a connection of
// the rig's own (unqualified table names); the program's connection sees them
// through the DSN.  Every helper throws std::runtime_error when SQLite
// rejects a statement, so a broken fixture fails the test loudly.
//
// In-process tests connect a DbContext with Connect(db): it sets ODBCINI (and
// the trace and fault variables as armed) in this process and runs DbConnect
// with the rig's Quorivant.Ini.  Release it with DbDisconnect(db) when done.
//
// Why every rig has a DSN of its own: unixODBC's installer library keeps the
// DSN entries it has read for 20 seconds, keyed by DSN name, so a second rig
// with the same DSN name in the same process would be handed the first rig's
// database.  The rig also keeps that library loaded for the whole process:
// unloaded (when the last connection closes) it would drop its cache
// unfreed, which the leak checker reports.
//
// Statement trace: with Options::trace, the extension appends every statement
// the program's connection runs to ROOT/odbc/sql-trace.txt (SqlTrace()); for
// a TestSite the rig pushes "KELVARA_SQL_TRACE=..." into site.env() as well.
//
// Statement faults: FailStatement(n) makes the n-th statement the program's
// connection runs (1-based, the n-th line of SqlTrace(); counted from the
// connect, one connection per run) fail: the ODBC call returns SQL_ERROR
// (native error 9, "[SQLite]interrupted (9)") before the statement touches a
// row; with persist, every statement after it fails too.
// Each failed statement appends "fired N <statement>" to ROOT/odbc/sql-faults.txt
// (FaultLog()), so a sweep over n can stop when a run no longer reaches n.
// The rig pushes KELVARA_SQL_FAIL_AT, KELVARA_SQL_FAIL_PERSIST and
// KELVARA_SQL_FAULT_LOG into site.env() (a rig without a site has none), so
// they reach the program's runs only; Connect()/SetProcessEnv() set them in
// this process for in-process connections.  The rig's own probe connection runs in the constructor,
// before any fault can be armed, and clears them from this process first.
//
// Another writer: HoldWriteLock() opens a SQLite connection of its own on the
// database and holds BEGIN EXCLUSIVE (or BEGIN IMMEDIATE) until the returned
// guard is released, destroyed or the given time has passed.  The SQLite ODBC
// driver waits for a locked database about twice the DSN's Timeout
// (Options::busy_timeout_ms) per statement and then fails it with
// "database is locked (5)"; without Timeout (or with 0) it waits far longer.
// A connect under an exclusive lock waits as long, and the extension then
// fails to load (the driver only warns): connect before taking the lock.  The
// rig's own helpers (ReadStatus, Exec, ...) wait up to 5 s for an exclusive
// lock and then throw; under a writer's lock they read as usual.
#ifndef KELVARA_TESTS_SUPPORT_ODBC_RIG_H_
#define KELVARA_TESTS_SUPPORT_ODBC_RIG_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "support/site.h"

struct sqlite3;

namespace kelvara::testing {

// The status columns of a terminal's row as a test reads them (the program
// writes them through kelvara::StatusRow).  (Every member of these structs has
// an initialiser, so designated initialisers may leave any of them out.)
struct RowState {
  std::string TrmDtd{};
  std::string TrmDbe{};
  std::string TrmDnm{};
  int TrmDtp = 0;
  std::optional<int> TrmDst{};  // nullopt: NULL
  int TrmDpg = 0;
  int TrmDac = 0;
};

// What a new terminal row holds in its status columns.  The default is a
// mark and a code that no run leaves behind, so that a row read after a run
// shows every status write that did not happen: TrmDac == 0 proves "marked
// and cleared", a TrmDst other than 7777 proves a status write.
struct TerminalSeed {
  int TrmDac = 7;
  std::optional<int> TrmDst = 7777;  // nullopt: NULL
};

// One row of the download list G2006DatDnlLst.
struct DownloadEntry {
  std::string name{};                  // DdlNam
  int typ = 5;                         // DdlTyp
  std::string terminal{};              // DdlTrm
  std::string from{};                  // DdlDtv, e.g. rig.Day(-1)
  std::optional<std::string> to{};     // DdlDtb; nullopt: NULL (open-ended)
  std::string from_time = "08:00:00";  // DdlUzv
  std::string to_time = "18:00:00";    // DdlUzb
  int mode = 1;                        // DdlZag
  std::string file_name{};             // DdlDnm (joined to O2006TrmDatei.TrdNam)
  std::string liz{};                   // DdlLiz
  std::string mnd{};                   // DdlMnd
};

// One row of the text lines G2006TxtDnlLst.
struct TextLine {
  std::string name{};                      // TxtNam
  int typ = 5;                             // TxtTyp
  int number = 1;                          // TxtLfd
  std::string text{};                      // TxtTxt (bytes as given, Windows-1252)
  std::optional<std::string> alignment{};  // TxtAus; nullopt: NULL
  std::string liz{};                       // TxtLiz
  std::string mnd{};                       // TxtMnd
};

// Writes a Quorivant.Ini in the format the program reads (see
// OdbcRig::WriteIni), for the rig and for other database set-ups.
void WriteQuorivantIni(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& values);

class OdbcRig {
 public:
  static constexpr const char* kUser = "kelvara";
  static constexpr const char* kPassword = "geheim";
  static constexpr const char* kDbSystem = "SQLite";
  // The product code of the default version row (one of the program's
  // configured prefixes).
  static constexpr const char* kProductCode = "1140-001-00";

  struct Options {
    // The extension the DSN loads (LoadExt=).
    std::string extension = KELVARA_SQLSERVER_EXT;
    // LizVer of the one product-version row; empty: no row at all (the
    // program's tenant read then ends the run with 100).
    std::string data_version = "05.00";
    // Statement trace through the extension (see above).
    bool trace = false;
    // The DSN's Timeout= (milliseconds): how long the driver's busy handler
    // waits for a locked database, about twice per statement.
    int busy_timeout_ms = 5000;
  };

  // Another writer's lock on the database (see above); released on
  // destruction at the latest.
  class WriteLock {
   public:
    WriteLock(WriteLock&&) noexcept;
    WriteLock& operator=(WriteLock&&) noexcept;
    ~WriteLock();
    // Ends the transaction and closes the connection now (if not done yet).
    void Release();
    // False once the lock has been released (by Release() or the timer).
    bool held() const;

   private:
    friend class OdbcRig;
    struct State;
    explicit WriteLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
  };
  enum class LockMode {
    kExclusive,  // BEGIN EXCLUSIVE: readers and writers wait
    kWriter,     // BEGIN IMMEDIATE: only writers wait
  };

  // Everything below site.root(): ROOT/odbc/ and ROOT/Files/Quorivant.Ini;
  // pushes ODBCINI (and KELVARA_SQL_TRACE) into site.env().
  explicit OdbcRig(TestSite& site);
  OdbcRig(TestSite& site, Options options);
  // Without a site: database, odbc.ini and trace in `dir`, Quorivant.Ini in
  // `files_dir` (both must exist).
  OdbcRig(const std::string& dir, const std::string& files_dir, Options options);
  ~OdbcRig();
  OdbcRig(const OdbcRig&) = delete;
  OdbcRig& operator=(const OdbcRig&) = delete;

  // The DSN of this rig, also the DATABASE value of its Quorivant.Ini.
  const std::string& dsn() const { return dsn_; }
  const std::string& db_path() const { return db_path_; }
  const std::string& odbc_ini_path() const { return odbc_ini_path_; }
  const std::string& ini_path() const { return ini_path_; }
  const std::string& trace_path() const { return trace_path_; }
  const std::string& fault_log_path() const { return fault_log_path_; }
  // "ODBCINI=<odbc.ini>", for a process's environment.
  std::string OdbcIniEnv() const { return "ODBCINI=" + odbc_ini_path_; }

  // The fixture schema: the five tables, unqualified.
  static const char* SchemaSql();

  // Quorivant.Ini in the format the program reads: one pair of lines per
  // entry ("n;Kelvara;KEY" / "n;KEY;HEX", n counting from 1), values
  // encrypted with the program's key.  The constructor writes the default
  // LOGIN, PASS, DB_SYSTEM, DATABASE; tests may write their own.
  void WriteIni(const std::vector<std::pair<std::string, std::string>>& values) const;

  // A terminal row: status columns as seeded (TrmDtd, TrmDbe, TrmDnm empty,
  // TrmDtp and TrmDpg 0), tenant keys as given (stored as they are, trailing
  // blanks included).
  void AddTerminal(const std::string& name, const std::string& liz = "",
                   const std::string& mnd = "", const TerminalSeed& seed = {}) const;
  // Replaces all product-version rows by one row (none for an empty version).
  void SetDataVersion(const std::string& version,
                      const std::string& product = kProductCode) const;
  void AddVersion(const std::string& product, const std::string& version) const;
  void AddDownload(const DownloadEntry& entry) const;
  // A terminal file (O2006TrmDatei): TrdNam, TrdTyp, TrdTxt, TrdMnd.
  void AddTerminalFile(const std::string& name, int typ, const std::string& text,
                       const std::string& mnd = "") const;
  void AddTextLine(const TextLine& line) const;

  // Today + offset days, "YYYY-MM-DD 00:00:00" (host local date).
  std::string Day(int offset) const;
  // Today + offset days as the program writes dates: "ddmmyyyy".
  std::string DayDigits(int offset) const;

  // The terminal's status columns; nullopt when it has no row.
  std::optional<RowState> ReadStatus(const std::string& terminal) const;
  // Runs fixture SQL on the rig's own connection (unqualified names).
  void Exec(const std::string& sql) const;
  // The first column of the first row as text (empty for none or NULL).
  std::string QueryText(const std::string& sql) const;

  // Connects `db` through the DSN in this process (see above): 0 or the
  // result of DbConnect.
  int Connect(DbContext& db) const;
  // Only the environment part of Connect: ODBCINI (and the trace and fault
  // variables) of this process point at the rig, for tests that run
  // DbConnect themselves.
  void SetProcessEnv() const;

  // The statements traced so far, one per line (Options::trace).
  std::string SqlTrace() const;

  // Arms a statement fault for the following runs and connections (see
  // above), replacing one armed before, and empties the fault log.
  void FailStatement(int n, bool persist = false);
  // Disarms it: the entries leave site.env() and this process's environment,
  // and the fault log is removed.
  void ClearFaults();
  // The faults fired since FailStatement, one "fired N <statement>" line each.
  std::string FaultLog() const;
  bool FaultFired() const { return !FaultLog().empty(); }

  // Takes the lock at once (throws when it cannot within 5 s) and holds it
  // until the guard is released or destroyed, or, with a positive
  // `release_after`, until that time has passed (a background thread then
  // releases it).
  [[nodiscard]] WriteLock HoldWriteLock(
      std::chrono::milliseconds release_after = std::chrono::milliseconds(0),
      LockMode mode = LockMode::kExclusive) const;

 private:
  void Setup(const std::string& dir, const std::string& files_dir);
  void Probe() const;

  struct CloseDb {
    void operator()(sqlite3* db) const;
  };

  Options options_;
  TestSite* site_ = nullptr;
  int fail_at_ = 0;  // 0: no fault armed
  bool fail_persist_ = false;
  std::string dsn_;
  std::string db_path_;
  std::string odbc_ini_path_;
  std::string ini_path_;
  std::string trace_path_;
  std::string fault_log_path_;
  std::unique_ptr<sqlite3, CloseDb> db_;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_ODBC_RIG_H_
