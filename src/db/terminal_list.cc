/*
 * Reads terminal rows into vectors through one helper, ReadRows. It runs a fixed query on a fresh
 * statement and binds columns only after execution. For each row it then calls the caller's clear
 * step, fetches, and calls the caller's row step, in that order. Each reader keeps its bound
 * buffers as locals captured by reference, so they outlive the fetch loop. The output vector is
 * emptied first, so on -1 it holds only the rows read before the failure.
 */
#include "db/terminal_list.h"

#include <algorithm>

#include "base/text.h"

namespace kelvara {

namespace {

// TrmNam is at most 255 characters.
constexpr SQLLEN kNameBuffer = 256;

// Runs `text` on a fresh statement and hands every row to `row`, after
// clearing the bound buffers through `clear`.  0 done, -1 error.
template <typename Bind, typename Clear, typename Row>
int ReadRows(DbContext& db, const char* text, Bind bind, Clear clear, Row row) {
  Statement stmt(db);
  if (!stmt.ok()) return -1;
  db.SqlStatementText = text;
  SetQueryTimeout(stmt.get(), db.QueryTimeoutSeconds);
  if (!CallSucceeded(ExecuteStatement(db, stmt.get()))) return -1;
  bind(stmt.get());
  for (;;) {
    clear();
    SQLRETURN rc = FetchRow(db, stmt.get());
    // SQL_NO_DATA is the normal end. Any other failing fetch returns -1, even after rows were
    // appended.
    if (rc == SQL_NO_DATA) break;
    if (!CallSucceeded(rc)) return -1;
    row();
  }
  return 0;
}

}  // namespace

int SQL_Read_TerminalNames(DbContext& db, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> name(kNameBuffer, '\0');
  SQLLEN name_length = 0;
  return ReadRows(
      db, "SELECT TrmNam FROM VEDIDIVI.QVS1140TRM ORDER BY TrmNam",
      [&](SQLHSTMT stmt) {
        SQLBindCol(stmt, 1, SQL_C_CHAR, name.data(), kNameBuffer, &name_length);
      },
      [&] { std::fill(name.begin(), name.end(), '\0'); },
      [&] {
        // The string stops at the first NUL; zero-filling the 256-byte buffer keeps a
        // 255-character name terminated.
        std::string text(name.data());
        TrimRight(text);
        names.push_back(std::move(text));
      });
}

int SQL_Read_ActiveProgress(DbContext& db, std::vector<TerminalProgress>& rows) {
  rows.clear();
  std::vector<char> name(kNameBuffer, '\0');
  SQLLEN name_length = 0;
  SQLSMALLINT progress = 0;
  SQLLEN progress_length = 0;
  return ReadRows(
      db, "SELECT TrmNam, TrmDpg FROM VEDIDIVI.QVS1140TRM WHERE TrmDac = 1",
      [&](SQLHSTMT stmt) {
        SQLBindCol(stmt, 1, SQL_C_CHAR, name.data(), kNameBuffer, &name_length);
        SQLBindCol(stmt, 2, SQL_C_SSHORT, &progress, sizeof progress, &progress_length);
      },
      [&] {
        std::fill(name.begin(), name.end(), '\0');
        progress = 0;
      },
      [&] {
        std::string text(name.data());
        TrimRight(text);
        // A NULL TrmDpg shows only as SQL_NULL_DATA in progress_length, so the length test, not
        // the buffer, decides the 0.
        rows.push_back(
            TerminalProgress{std::move(text), progress_length == SQL_NULL_DATA ? int16_t{0}
                                                                               : progress});
      });
}

}  // namespace kelvara
