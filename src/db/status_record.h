// Terminal status record: the three updates of the terminal's row in
// VEDIDIVI.QVS1140TRM (job start, status and progress, job end).
//
// Results (D18, the same on every driver): 0 written, kNoRow (100) when no
// row has the name, otherwise the failure's code: the native error of the
// driver's first diagnostic record when it is not 0, else kNoNativeErrorCode
// (-1: a time-out HYT00/HYT01, a cancel HY008, a connection given up).
// "No row" is judged from the row count alone: SQLRowCount gives 0 after
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA.  An UPDATE without a
// row count (SET NOCOUNT ON: SQL_NO_DATA, the count -1) counts as written.
// Without a connection (no statement handle) nothing is written and the
// result is 0.  Every failure is reported with the driver's diagnostic
// (ReportDiag).
//
// A database that does not answer (a row or table locked by another writer)
// holds a write for at most kStatusWriteTimeoutSeconds: each statement
// carries that query time-out (SQL_ATTR_QUERY_TIMEOUT), after which the
// driver cancels it and the write fails.  Drivers that ignore the statement
// time-out bound the wait by their own setting (the SQLite ODBC driver: the
// DSN's busy time-out "Timeout=", in milliseconds).
#ifndef KELVARA_DB_STATUS_RECORD_H_
#define KELVARA_DB_STATUS_RECORD_H_

#include <cstdint>
#include <string>

#include "db/db_context.h"

namespace kelvara {

constexpr int kStatusWriteTimeoutSeconds = 5;
constexpr int kNoRow = 100;

// The judgement of an UPDATE: its code, whether SQLRowCount answered and
// the count it gave; db.Diag holds the failure's record.
[[nodiscard]] int JudgeUpdate(const DbContext& db, SQLRETURN rc, bool counted, SQLLEN rows);

[[nodiscard]] int SQL_Update_TrmStart(DbContext& db, const std::string& terminal, const std::string& stamp,
                        const std::string& user, const std::string& source, int16_t typ);
// The status code is written as its low 16 bits, signed.
[[nodiscard]] int SQL_Update_TrmStatus(DbContext& db, const std::string& terminal, const std::string& stamp,
                         int32_t code, int16_t progress);
[[nodiscard]] int SQL_Update_TrmEnd(DbContext& db, const std::string& terminal, const std::string& stamp);

}  // namespace kelvara

#endif  // KELVARA_DB_STATUS_RECORD_H_
