// Download-list and text queries, and the tenant read.
//
// Every query but the tenant read has a plain form and a form restricted to
// the terminal's tenant keys; the restricted form is used when `liz` (TrmLiz)
// is not empty.
//
// Every read carries the query time-out db.QueryTimeoutSeconds and waits on
// the driver thread (db/driver_call.h, D17); a failure is reported with the
// driver's diagnostic.  The two cursors (design list, text lines) are
// read-only and forward-only (D19).  Names read from the design list lose
// trailing blanks (D20); text lines stay as stored.
#ifndef KELVARA_DB_QUERIES_H_
#define KELVARA_DB_QUERIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_context.h"
#include "db/product_codes.h"
#include "db/tenant.h"

namespace kelvara {

// 0 row read (out arguments filled: dates ddmmyyyy, times hhmm, end date
// empty and days 0 for an open end); 100 no row; -1 error.  On a nonzero
// result the out arguments are unchanged.
[[nodiscard]] int SQL_Read_Profildaten(DbContext& db, const std::string& liz, const std::string& mnd,
                         const std::string& name, int16_t typ, std::string& start_date,
                         std::string& end_date, std::string& start_time, std::string& end_time,
                         int32_t& days, int32_t& mode);

// Yesterday as ddmmyyyy and the days from yesterday to the entry's last day,
// for an entry that began before today and has not ended; 100 otherwise.
[[nodiscard]] int SQL_Read_Restgueltigkeit(DbContext& db, const std::string& liz, const std::string& mnd,
                             const std::string& name, int16_t typ, std::string& date,
                             int32_t& days);

[[nodiscard]] int SQL_Open_Dnllst(DbContext& db, const std::string& liz, const std::string& mnd,
                    const std::string& terminal);
// 0 row delivered; 100 no more rows; -1 error or no cursor open.
[[nodiscard]] int SQL_Fetch_Dnllst(DbContext& db, int16_t& typ, std::string& name, std::string& file_text);
[[nodiscard]] int SQL_Close_Dnllst(DbContext& db);

[[nodiscard]] int SQL_Open_Txtlst(DbContext& db, const std::string& liz, const std::string& mnd,
                    const std::string& name, int16_t typ);
[[nodiscard]] int SQL_Fetch_Txtlst(DbContext& db, std::string& line_number, std::string& text,
                     std::string& alignment);
[[nodiscard]] int SQL_Close_Txtlst(DbContext& db);

// The data version of the site: LizVer of the first row the version query
// of the product codes gives (each code matches its own rows and those of
// its sub-codes), trailing blanks removed; empty when there is none.  0 a
// row read, 100 no row, -1 error.  `codes` must not be empty.
//   SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  LizPrd LIKE '<code>%'  OR  ...
[[nodiscard]] int SQL_Read_DataVersion(DbContext& db, const ProductCodes& codes,
                                       std::string& version);

// Decides the data version from the version rows of the site's product codes
// (each matches its own rows and those of its sub-codes) and, for "05.10" and
// newer, reads the terminal's tenant keys into liz and mnd (both cleared
// first).  `codes` must not be empty.  On a nonzero result, `read` (when
// given) says which of the two reads failed.
struct TenantRead {
  enum Step { kVersion, kTenant } failed = kVersion;
};
[[nodiscard]] int SQL_Read_TrmMandant(DbContext& db, const ProductCodes& codes,
                                      const std::string& terminal, std::string& liz,
                                      std::string& mnd, TenantRead* read = nullptr);

}  // namespace kelvara

#endif  // KELVARA_DB_QUERIES_H_
