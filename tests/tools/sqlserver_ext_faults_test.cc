// The rig's database fault seams on the real ODBC stack: the extension failing
// the n-th statement of a connection (once or from n on), and another writer
// holding the database locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_context.h"
#include "db/status_record.h"
#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

using namespace std::chrono_literals;

Strings Lines(const std::string& text) {
  Strings lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What one statement run through ODBC gave: "ok" or "error <native> <message>".
std::string Execute(DbContext& db, std::string sql) {
  SQLHSTMT stmt;
  if (!AllocStatement(db, stmt)) return "no statement handle";
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  std::string result = "ok";
  if (!SQL_SUCCEEDED(rc)) {
    SQL_Diag(db, SQL_HANDLE_STMT, stmt);
    result = "error " + std::to_string(db.Diag.NativeError) + " " + db.Diag.Message;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}

TEST(StatementFaults, FailTheNthStatementOfTheConnectionOnceOrFromThereOn) {
  const Strings statements = {
      "SELECT count(*) FROM VEDIDIVI.QVS1140TRM",
      "UPDATE VEDIDIVI.QVS1140TRM SET TrmDpg = TrmDpg + 1",
      "SELECT getdate()",
      "UPDATE VEDIDIVI.QVS1140TRM SET TrmDpg = TrmDpg + 10",
  };
  const std::string failed = "error 9 [SQLite]interrupted (9)";
  struct Case {
    int n;
    bool persist;
    std::vector<int> failing;  // 1-based
  } cases[] = {
      {1, false, {1}},
      {2, false, {2}},
      {4, false, {4}},
      {2, true, {2, 3, 4}},
      {5, false, {}},
      {5, true, {}},
  };
  TestSite site;
  OdbcRig rig(site);
  rig.AddTerminal("t");
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + (c.persist ? " persist" : ""));
    rig.Exec("UPDATE QVS1140TRM SET TrmDpg = 0");
    rig.FailStatement(c.n, c.persist);
    DbContext db;
    ASSERT_EQ(rig.Connect(db), 0);
    Strings results, expected, fired;
    int progress = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
      results.push_back(Execute(db, statements[i]));
      bool fails = std::find(c.failing.begin(), c.failing.end(), static_cast<int>(i + 1)) != c.failing.end();
      expected.push_back(fails ? failed : "ok");
      if (fails) fired.push_back("fired " + std::to_string(i + 1) + " " + statements[i]);
      else if (i == 1) progress += 1;
      else if (i == 3) progress += 10;
    }
    DbDisconnect(db);
    EXPECT_EQ(results, expected);
    EXPECT_EQ(Lines(rig.FaultLog()), fired);
    EXPECT_EQ(rig.FaultFired(), !fired.empty());
    // A failed update changed nothing.
    EXPECT_EQ(RequireStatus(rig, "t").TrmDpg, progress);
  }

  // Disarmed, nothing fails; a rig set up while a fault is armed in this
  // process is not disturbed by it (its probe would throw).
  rig.FailStatement(1);
  rig.SetProcessEnv();
  std::filesystem::create_directories(site.Path("second"));
  EXPECT_NO_THROW(OdbcRig(site.Path("second"), site.Path("second"), OdbcRig::Options()));
  rig.ClearFaults();
  EXPECT_EQ(std::getenv("KELVARA_SQL_FAIL_AT"), nullptr);
  DbContext db;
  ASSERT_EQ(rig.Connect(db), 0);
  EXPECT_EQ(Execute(db, statements[0]), "ok");
  DbDisconnect(db);
  EXPECT_FALSE(rig.FaultFired());
}

// The variables reach the program's process only, and the count there is the
// numbering of the statement trace.
TEST(StatementFaults, ReachTheProgramsRunCountingAsTheTrace) {
  OdbcRig::Options traced;
  traced.trace = true;
  E2E e(Address(Block::kSqlServerExtFaults, 1), {"--clock-text", "-X08122026143005"}, traced);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  // Reading the clock runs three statements: start write, version read, end
  // write.
  ProcessResult reference = e.Run("21", "30");
  ASSERT_EQ(reference.exit_status, 0) << reference.out << reference.err;
  Strings trace = Lines(e.rig.SqlTrace());
  ASSERT_EQ(trace.size(), 3u) << e.rig.SqlTrace();

  struct Case {
    int n;
    bool persist;
    std::vector<int> fired;  // the statements (trace lines) that fail, in turn from n
    int dtp;  // 21 when the start write took effect
    int dac;  // 0 when the end write took effect (the start write set 1)
  } cases[] = {
      {2, false, {2}, 21, 0},
      // The end write fails, and so does its one retry at the end of the run.
      {2, true, {2, 3, 3}, 21, 1},
      {1, false, {1}, 0, 0},
      {4, false, {}, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + (c.persist ? " persist" : ""));
    e.rig.Exec("UPDATE QVS1140TRM SET TrmDtp = 0, TrmDac = 0");
    e.rig.FailStatement(c.n, c.persist);
    EXPECT_EQ(std::getenv("KELVARA_SQL_FAIL_AT"), nullptr);
    e.Run("21", "30");
    Strings fired;
    for (size_t i = 0; i < c.fired.size(); ++i) {
      // The run's statements differ from the reference's in their time stamp
      // only: compare the text up to it.
      const std::string& statement = trace[c.fired[i] - 1];
      std::string head = statement.substr(0, statement.find("TrmDtd = '"));
      fired.push_back("fired " + std::to_string(c.n + static_cast<int>(i)) + " " + head);
    }
    Strings log = Lines(e.rig.FaultLog());
    for (std::string& line : log) line = line.substr(0, line.find("TrmDtd = '"));
    EXPECT_EQ(log, fired);
    RowState row = e.Status();
    EXPECT_EQ(row.TrmDtp, c.dtp);
    EXPECT_EQ(row.TrmDac, c.dac);
  }
  e.rig.ClearFaults();
}

// A status write while another connection holds the database: it waits for
// the lock, and fails with SQLite's "database is locked" (native 5) when the
// lock outlasts the driver's busy time-out.
TEST(AnotherWriter, StatusWriteWaitsForTheLockAndFailsWhenItOutlastsTheTimeout) {
  TestSite site;
  OdbcRig::Options options;
  options.busy_timeout_ms = 100;
  OdbcRig rig(site, options);
  rig.AddTerminal("t", "", "", {.TrmDst = std::nullopt});  // a refused write leaves NULL
  DbContext db;
  // Connected first: a connect under an exclusive lock waits as a statement
  // does, and the extension's schema attach then fails.
  ASSERT_EQ(rig.Connect(db), 0);
  for (OdbcRig::LockMode mode : {OdbcRig::LockMode::kExclusive, OdbcRig::LockMode::kWriter}) {
    SCOPED_TRACE(mode == OdbcRig::LockMode::kExclusive ? "exclusive" : "writer");
    OdbcRig::WriteLock lock = rig.HoldWriteLock(0ms, mode);
    EXPECT_EQ(SQL_Update_TrmStatus(db, "t", "20240102030405", 7, 50), 5);
    EXPECT_EQ(db.Diag.Message, "[SQLite]database is locked (5)");
    EXPECT_TRUE(lock.held());
    lock.Release();
    EXPECT_EQ(RequireStatus(rig, "t").TrmDst, std::nullopt);
    EXPECT_EQ(SQL_Update_TrmStatus(db, "t", "20240102030405", 7, 50), 0);
    EXPECT_EQ(RequireStatus(rig, "t").TrmDst, 7);
    rig.Exec("UPDATE QVS1140TRM SET TrmDst = NULL");
  }
  DbDisconnect(db);
}

TEST(AnotherWriter, StatusWriteFinishesAfterATimedLockIsReleased) {
  TestSite site;
  OdbcRig rig(site);  // the DSN waits about 10 s for a lock
  rig.AddTerminal("t");
  DbContext db;
  ASSERT_EQ(rig.Connect(db), 0);
  OdbcRig::WriteLock lock = rig.HoldWriteLock(500ms);
  EXPECT_EQ(SQL_Update_TrmStatus(db, "t", "20240102030405", 7, 50), 0);
  // The write could only finish once the timer had released the lock.
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(RequireStatus(rig, "t").TrmDst, 7);
  DbDisconnect(db);
}

}  // namespace
}  // namespace kelvara::testing
