// Terminal status record through the real ODBC stack: statement texts, the
// row's columns, and the result codes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/output.h"
#include "db/status_record.h"
#include "support/addresses.h"
#include "support/odbc_rig.h"
#include "support/site.h"

namespace {

using kelvara::DbContext;
using kelvara::testing::Address;
using kelvara::testing::Block;
using kelvara::testing::OdbcRig;
using kelvara::testing::RowState;
using kelvara::testing::TestSite;

// Terminal names only: nothing connects to them.
const std::string kTerminal = Address(Block::kStatusRecord, 5);
const std::string kOther = Address(Block::kStatusRecord, 6);
const std::string kMissing = Address(Block::kStatusRecord, 9);

// Fixture that connects db_ through rig_ and seeds rows for kTerminal and kOther before each test;
// TearDown disconnects db_ again.
class StatusRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT inside SetUp ends the test when Connect returns nonzero, so no test body runs against
    // an unopened DbContext.
    ASSERT_EQ(rig_.Connect(db_), 0);
    rig_.AddTerminal(kTerminal);
    rig_.AddTerminal(kOther);
  }
  void TearDown() override { kelvara::DbDisconnect(db_); }

  // Reads one terminal's status row; a missing row fails the test but still returns a default
  // RowState, so the caller's checks run instead of crashing on an empty optional.
  RowState Row(const std::string& terminal) {
    std::optional<RowState> row = rig_.ReadStatus(terminal);
    EXPECT_TRUE(row.has_value()) << terminal;
    return row.value_or(RowState());
  }

  // Declaration order matters: rig_ is built from site_, so site_ must be constructed first.
  TestSite site_;
  OdbcRig rig_{site_};
  DbContext db_;
};

TEST_F(StatusRecord, StartMarksTheRowActiveWithNullStatus) {
  // Seeds TrmDst and TrmDpg with non-default values so the checks below can see Start reset them
  // to NULL and 0.
  rig_.Exec("UPDATE QVS1140TRM SET TrmDst = 7, TrmDpg = 55 WHERE TrmNam = '" + kTerminal + "'");
  EXPECT_EQ(kelvara::SQL_Update_TrmStart(db_, kTerminal, "20240102030405", "admin",
                                         "C:\\Quorivant\\welcome.exc", 5),
            0);
  // The expected text is compared byte for byte, runs of blanks included; the function writes to
  // the schema-qualified VEDIDIVI.QVS1140TRM while rig_ queries the table unqualified.
  EXPECT_EQ(db_.SqlStatementText,
            "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '20240102030405',    TrmDbe = 'admin',    "
            "TrmDnm = 'C:\\Quorivant\\welcome.exc',    TrmDtp = 5,     TrmDst = NULL,   "
            "TrmDpg = 0,   TrmDac = 1  WHERE TrmNam = '" + kTerminal + "' ");
  RowState row = Row(kTerminal);
  EXPECT_EQ(row.TrmDtd, "20240102030405");
  EXPECT_EQ(row.TrmDbe, "admin");
  EXPECT_EQ(row.TrmDnm, "C:\\Quorivant\\welcome.exc");
  EXPECT_EQ(row.TrmDtp, 5);
  EXPECT_FALSE(row.TrmDst.has_value());
  EXPECT_EQ(row.TrmDpg, 0);
  EXPECT_EQ(row.TrmDac, 1);
  // The other terminal's row is untouched: it keeps its seed.
  EXPECT_EQ(Row(kOther).TrmDac, kelvara::testing::TerminalSeed{}.TrmDac);
}

// Only the low 16 bits are kept, read as signed. For example, 70000 = 65536 + 4464 gives 4464,
// 65535 gives -1 and 32768 gives -32768.
TEST_F(StatusRecord, StatusCodeIsWrittenAsItsLow16BitsSigned) {
  EXPECT_EQ(kelvara::SQL_Update_TrmStatus(db_, kTerminal, "20240102030406", 70000, 40), 0);
  EXPECT_EQ(db_.SqlStatementText,
            "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '20240102030406',   TrmDst = 4464,    "
            "TrmDpg = 40   WHERE TrmNam = '" + kTerminal + "' ");
  struct Case {
    int32_t code;
    int written;
  };
  // Each pair holds the status code passed in and the value expected in TrmDst.
  const Case cases[] = {{70000, 4464}, {-1, -1}, {550, 550}, {10061, 10061},
                        {65535, -1},   {32768, -32768}, {0, 0}};
  for (const Case& c : cases) {
    // Every case overwrites the same row, so each read sees only that case's write.
    ASSERT_EQ(kelvara::SQL_Update_TrmStatus(db_, kTerminal, "20240102030407", c.code, 100), 0);
    RowState row = Row(kTerminal);
    ASSERT_TRUE(row.TrmDst.has_value());
    EXPECT_EQ(*row.TrmDst, c.written) << c.code;
    EXPECT_EQ(row.TrmDpg, 100);
  }
}

// Start and Status fill the row first, so the test can show that End changes TrmDtd and TrmDac and
// nothing else.
TEST_F(StatusRecord, EndClearsTheActiveMarkOnly) {
  ASSERT_EQ(kelvara::SQL_Update_TrmStart(db_, kTerminal, "20240102030405", "u", "f", 3), 0);
  ASSERT_EQ(kelvara::SQL_Update_TrmStatus(db_, kTerminal, "20240102030406", 550, 30), 0);
  EXPECT_EQ(kelvara::SQL_Update_TrmEnd(db_, kTerminal, "20240102030407"), 0);
  EXPECT_EQ(db_.SqlStatementText,
            "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '20240102030407',   TrmDac = 0  "
            "WHERE TrmNam = '" + kTerminal + "' ");
  RowState row = Row(kTerminal);
  EXPECT_EQ(row.TrmDtd, "20240102030407");
  EXPECT_EQ(row.TrmDac, 0);
  // TrmDst and TrmDpg still hold the Status call's 550 and 30.
  EXPECT_EQ(row.TrmDst, 550);
  EXPECT_EQ(row.TrmDpg, 30);
  EXPECT_EQ(row.TrmDbe, "u");
  EXPECT_EQ(row.TrmDtp, 3);
}

// A result of 100 means the UPDATE matched no row; all three writers report it the same way.
TEST_F(StatusRecord, TerminalWithoutRowGives100AndWritesNothing) {
  EXPECT_EQ(kelvara::SQL_Update_TrmStart(db_, kMissing, "20240102030405", "u", "f", 1), 100);
  EXPECT_EQ(kelvara::SQL_Update_TrmStatus(db_, kMissing, "20240102030405", 0, 50), 100);
  EXPECT_EQ(kelvara::SQL_Update_TrmEnd(db_, kMissing, "20240102030405"), 100);
  EXPECT_FALSE(rig_.ReadStatus(kMissing).has_value());
  // A table-wide check that none of the three calls wrote to another row in place of the missing
  // one.
  EXPECT_EQ(rig_.QueryText("SELECT count(*) FROM QVS1140TRM WHERE TrmDtd <> ''"), "0");
}

TEST_F(StatusRecord, QuotesInValuesAreDoubled) {
  // This row must exist so that the quoted WHERE clause below has a row to match.
  rig_.AddTerminal("O'Brien");
  EXPECT_EQ(kelvara::SQL_Update_TrmStart(db_, "O'Brien", "20240102030405", "d'Artagnan",
                                         "C:\\it's\\a.exc", 2),
            0);
  EXPECT_EQ(db_.SqlStatementText,
            "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '20240102030405',    "
            "TrmDbe = 'd''Artagnan',    TrmDnm = 'C:\\it''s\\a.exc',    TrmDtp = 2,     "
            "TrmDst = NULL,   TrmDpg = 0,   TrmDac = 1  WHERE TrmNam = 'O''Brien' ");
  RowState row = Row("O'Brien");
  EXPECT_EQ(row.TrmDbe, "d'Artagnan");
  EXPECT_EQ(row.TrmDnm, "C:\\it's\\a.exc");

  // A name that would change an unquoted statement matches no row.
  EXPECT_EQ(kelvara::SQL_Update_TrmEnd(db_, "x' OR TrmNam LIKE '%", "20240102030406"), 100);
  EXPECT_EQ(kelvara::SQL_Update_TrmStatus(db_, "x' OR '1'='1", "20240102030406", 1, 1), 100);
  EXPECT_EQ(Row(kOther).TrmDtd, "");
  EXPECT_EQ(Row("O'Brien").TrmDac, 1);
}

TEST_F(StatusRecord, RejectedStatementGivesTheNativeErrorCode) {
  // The trigger aborts every UPDATE on the table, so the driver rejects the statement with this
  // message.
  rig_.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON QVS1140TRM "
      "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  int rc = kelvara::SQL_Update_TrmStatus(db_, kTerminal, "20240102030405", 0, 10);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1);
  // The result is the driver's native error from db_.Diag. It is neither 0 nor -1, so the caller
  // cannot mistake it for success.
  EXPECT_EQ(rc, db_.Diag.NativeError);
  EXPECT_EQ(db_.Diag.SqlState.size(), 5u);
  EXPECT_NE(db_.Diag.Message.find("row is locked"), std::string::npos) << db_.Diag.Message;
  // The rejected update's TrmDpg of 10 never reached the row.
  EXPECT_EQ(Row(kTerminal).TrmDpg, 0);
}

// How an UPDATE is judged (the same on every driver): its return code, and
// the row count when SQLRowCount answers.
TEST(StatusRecordJudgement, ReturnCodeSqlStateAndRowCountDecide) {
  // Each case gives JudgeUpdate a return code, whether SQLRowCount answered, the count it gave,
  // and a preset diagnostic. want is the expected result.
  struct Case {
    const char* name;
    SQLRETURN rc;
    bool counted;
    SQLLEN rows;
    const char* state;
    int native;
    int want;
  };
  // Traced from the cases: SQL_SUCCESS with count 0 gives 100. SQL_NO_DATA with count -1 gives 0,
  // as does any case whose count did not answer. Errors give their native error when it is nonzero
  // (1222, 5) and kNoNativeErrorCode when it is 0.
  const Case cases[] = {
      {"written", SQL_SUCCESS, true, 1, "", 0, 0},
      {"written with info", SQL_SUCCESS_WITH_INFO, true, 1, "01000", 0, 0},
      {"no row (FreeTDS)", SQL_SUCCESS, true, 0, "", 0, 100},
      {"no row with info", SQL_SUCCESS_WITH_INFO, true, 0, "01000", 0, 100},
      {"no row (no data and count 0)", SQL_NO_DATA, true, 0, "", 0, 100},
      {"NOCOUNT: no data without a count", SQL_NO_DATA, true, -1, "", 0, 0},
      {"no data, count not available", SQL_NO_DATA, false, 0, "", 0, 0},
      {"success, count not available", SQL_SUCCESS, false, 0, "", 0, 0},
      {"query time-out", SQL_ERROR, false, 0, "HYT00", 0, kelvara::kNoNativeErrorCode},
      {"connection time-out", SQL_ERROR, false, 0, "HYT01", 0, kelvara::kNoNativeErrorCode},
      {"cancelled", SQL_ERROR, false, 0, "HY008", 0, kelvara::kNoNativeErrorCode},
      {"lock time-out with native error", SQL_ERROR, false, 0, "HY000", 1222, 1222},
      {"SQLite locked", SQL_ERROR, false, 0, "HY000", 5, 5},
      {"invalid handle", SQL_INVALID_HANDLE, false, 0, "HY000", 0, kelvara::kNoNativeErrorCode},
      {"still executing", SQL_STILL_EXECUTING, false, 0, "HY000", 0, kelvara::kNoNativeErrorCode},
  };
  for (const Case& c : cases) {
    // A fresh context per case keeps one case's diagnostic from leaking into the next; JudgeUpdate
    // needs no connection.
    DbContext db;
    db.Diag.SqlState = c.state;
    db.Diag.NativeError = c.native;
    EXPECT_EQ(kelvara::JudgeUpdate(db, c.rc, c.counted, c.rows), c.want) << c.name;
  }
}

TEST_F(StatusRecord, AFailedWriteIsReportedWithTheDriversDiagnostic) {
  // Writing the placeholder creates the log directory, so the log paths set next can be written.
  site_.WriteFile("log/.keep", "");
  kelvara::Output out(kelvara::Env::Default());
  out.SetLogPaths(site_.Path("log/comm.txt"), site_.Path("log/comm.bak"));
  // The failure report goes through out. It is cleared at the end because out is a local that dies
  // with the test.
  db_.Out = &out;
  rig_.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON QVS1140TRM "
      "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  ::testing::internal::CaptureStderr();
  int rc = kelvara::SQL_Update_TrmEnd(db_, kTerminal, "20240102030405");
  std::string err = ::testing::internal::GetCapturedStderr();
  // DiagLine rebuilds the report from db_'s diagnostic and statement text; that line is compared
  // with what reached stderr and the log.
  const std::string line = kelvara::DiagLine(db_, false);
  EXPECT_EQ(rc, db_.Diag.NativeError);
  EXPECT_TRUE(line.starts_with("ODBC-Fehler: SQLSTATE " + db_.Diag.SqlState + ", nativer Fehler " +
                               std::to_string(rc) + ": "))
      << line;
  EXPECT_NE(line.find("row is locked"), std::string::npos) << line;
  // The statement, its runs of blanks as one, cut at 80 characters.
  EXPECT_TRUE(line.ends_with(" (UPDATE VEDIDIVI.QVS1140TRM SET TrmDtd = '20240102030405', TrmDac = 0 "
                             "WHERE TrmNa...)"))
      << line;
  // The report reached stderr exactly once, ended by a newline.
  EXPECT_EQ(err, line + "\n");
  EXPECT_TRUE(site_.ReadFile("log/comm.txt").find(line + "\n") != std::string::npos)
      << site_.ReadFile("log/comm.txt");
  db_.Out = nullptr;
}

// No fixture here: no rig and no rows, only bare ODBC handles.
TEST(StatusRecordWithoutConnection, NoStatementHandleGivesZero) {
  // Environment and connection handles exist, but the connection is not
  // open, so no statement can be allocated on it.
  DbContext db;
  ASSERT_NE(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &db.Henv), SQL_ERROR);
  SQLSetEnvAttr(db.Henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_NE(SQLAllocHandle(SQL_HANDLE_DBC, db.Henv, &db.Dbc), SQL_ERROR);
  // Without a statement handle, each writer returns 0, the same value as success.
  EXPECT_EQ(kelvara::SQL_Update_TrmStart(db, kTerminal, "20240102030405", "u", "f", 1), 0);
  EXPECT_EQ(kelvara::SQL_Update_TrmStatus(db, kTerminal, "20240102030405", 550, 0), 0);
  EXPECT_EQ(kelvara::SQL_Update_TrmEnd(db, kTerminal, "20240102030405"), 0);
  // Frees the environment and connection handles allocated above.
  kelvara::DbDisconnect(db);
}

}  // namespace
