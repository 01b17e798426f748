// Terminal status record: the three updates of the terminal's row in
// VEDIDIVI.QVS1140TRM (job start, status and progress, job end).
//
// Results: 0 done (also on SQL_SUCCESS_WITH_INFO), 100 when no row has the
// name, the native error code when the statement is rejected, 0 when no
// statement handle could be allocated.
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

[[nodiscard]] int SQL_Update_TrmStart(DbContext& db, const std::string& terminal, const std::string& stamp,
                        const std::string& user, const std::string& source, int16_t typ);
// The status code is written as its low 16 bits, signed.
[[nodiscard]] int SQL_Update_TrmStatus(DbContext& db, const std::string& terminal, const std::string& stamp,
                         int32_t code, int16_t progress);
[[nodiscard]] int SQL_Update_TrmEnd(DbContext& db, const std::string& terminal, const std::string& stamp);

}  // namespace kelvara

#endif  // KELVARA_DB_STATUS_RECORD_H_
