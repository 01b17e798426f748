#include "db/status_record.h"

#include "base/text.h"
#include "db/sql_text.h"

namespace kelvara {

namespace {

// Executes the composed statement on a statement of its own, with the status
// writes' time-out, and judges it (JudgeUpdate).  No statement handle: 0,
// nothing written, as without a connection (a connect given up included); on
// a connection given up after it was made the write fails
// (kNoNativeErrorCode).
int ExecuteUpdate(DbContext& db) {
  Statement stmt(db);
  if (!stmt.ok()) return db.Abandoned && db.Connected ? kNoNativeErrorCode : 0;
  SetQueryTimeout(stmt.get(), kStatusWriteTimeoutSeconds);
  SQLRETURN rc = ExecuteStatement(db, stmt.get());
  SQLLEN rows = -1;
  bool counted = false;
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
    counted = SQL_SUCCEEDED(SQLRowCount(stmt.get(), &rows));
  return JudgeUpdate(db, rc, counted, rows);
}

}  // namespace

int JudgeUpdate(const DbContext& db, SQLRETURN rc, bool counted, SQLLEN rows) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
    return counted && rows == 0 ? kNoRow : 0;
  return FailureCode(db);
}

int SQL_Update_TrmStart(DbContext& db, const std::string& terminal, const std::string& stamp,
                        const std::string& user, const std::string& source, int16_t typ) {
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',    TrmDbe = '%s',    TrmDnm = '%s',    "
      "TrmDtp = %hd,     TrmDst = NULL,   TrmDpg = 0,   TrmDac = 1  WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), SqlQuote(user).c_str(), SqlQuote(source).c_str(), typ,
      SqlQuote(terminal).c_str());
  return ExecuteUpdate(db);
}

int SQL_Update_TrmStatus(DbContext& db, const std::string& terminal, const std::string& stamp,
                         int32_t code, int16_t progress) {
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',   TrmDst = %hd,    TrmDpg = %hd   "
      "WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), static_cast<int16_t>(code), progress,
      SqlQuote(terminal).c_str());
  return ExecuteUpdate(db);
}

int SQL_Update_TrmEnd(DbContext& db, const std::string& terminal, const std::string& stamp) {
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',   TrmDac = 0  WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), SqlQuote(terminal).c_str());
  return ExecuteUpdate(db);
}

}  // namespace kelvara
