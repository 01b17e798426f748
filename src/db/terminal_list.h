// Reads of the terminal table for tools that look at the whole fleet
// (kelvara-fleet): the names of all terminals, and the progress of the runs
// that are active right now.  The program's own runs never use these; its
// statements stay as they are.
#ifndef KELVARA_DB_TERMINAL_LIST_H_
#define KELVARA_DB_TERMINAL_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/db_context.h"

namespace kelvara {

// Every terminal name (TrmNam) in name order, trailing blanks removed.
// 0 read (possibly none); -1 error (db.Diag holds the first record).
//   SELECT TrmNam FROM VEDIDIVI.QVS1140TRM ORDER BY TrmNam
[[nodiscard]] int SQL_Read_TerminalNames(DbContext& db, std::vector<std::string>& names);

struct TerminalProgress {
  std::string name;
  int16_t progress = 0;  // TrmDpg, 0 when NULL
};

// The terminals whose run is marked active (TrmDac = 1) with their progress.
// 0 read; -1 error.
//   SELECT TrmNam, TrmDpg FROM VEDIDIVI.QVS1140TRM WHERE TrmDac = 1
[[nodiscard]] int SQL_Read_ActiveProgress(DbContext& db, std::vector<TerminalProgress>& rows);

}  // namespace kelvara

#endif  // KELVARA_DB_TERMINAL_LIST_H_
