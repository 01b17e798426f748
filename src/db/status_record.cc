#include "db/status_record.h"

#include "base/text.h"

namespace kelvara {

namespace {

// Executes the composed statement on a statement of its own and judges the
// code: SQL_SUCCESS_WITH_INFO is 0, SQL_ERROR gives the native error code of
// the first diagnostic record, everything else (0, SQL_NO_DATA when no row has
// the name) is handed on.  No statement handle: 0, nothing written.
int ExecuteUpdate(DbContext& db, SQLHSTMT stmt) {
  // A driver that cannot bound the statement still runs it.
  (void)SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kStatusWriteTimeoutSeconds)),
                       SQL_IS_UINTEGER);
  SQLRETURN rc = SQLExecDirect(
      stmt, reinterpret_cast<SQLCHAR*>(db.SqlStatementText.data()), SQL_NTS);
  int result = rc;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    result = 0;
  } else if (rc == SQL_ERROR) {
    SQL_Diag(db, SQL_HANDLE_STMT, stmt);
    result = db.Diag.NativeError;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}

}  // namespace

int SQL_Update_TrmStart(DbContext& db, const std::string& terminal, const std::string& stamp,
                        const std::string& user, const std::string& source, int16_t typ) {
  SQLHSTMT stmt;
  if (!AllocStatement(db, stmt)) return 0;
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',    TrmDbe = '%s',    TrmDnm = '%s',    "
      "TrmDtp = %hd,     TrmDst = NULL,   TrmDpg = 0,   TrmDac = 1  WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), SqlQuote(user).c_str(), SqlQuote(source).c_str(), typ,
      SqlQuote(terminal).c_str());
  return ExecuteUpdate(db, stmt);
}

int SQL_Update_TrmStatus(DbContext& db, const std::string& terminal, const std::string& stamp,
                         int32_t code, int16_t progress) {
  SQLHSTMT stmt;
  if (!AllocStatement(db, stmt)) return 0;
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',   TrmDst = %hd,    TrmDpg = %hd   "
      "WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), static_cast<int16_t>(code), progress,
      SqlQuote(terminal).c_str());
  return ExecuteUpdate(db, stmt);
}

int SQL_Update_TrmEnd(DbContext& db, const std::string& terminal, const std::string& stamp) {
  SQLHSTMT stmt;
  if (!AllocStatement(db, stmt)) return 0;
  db.SqlStatementText = StrFormat(
      "UPDATE VEDIDIVI.QVS1140TRM SET   TrmDtd = '%s',   TrmDac = 0  WHERE TrmNam = '%s' ",
      SqlQuote(stamp).c_str(), SqlQuote(terminal).c_str());
  return ExecuteUpdate(db, stmt);
}

}  // namespace kelvara
