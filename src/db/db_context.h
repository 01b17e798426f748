// Database connection and credentials.
//
// DbContext owns the ODBC environment and connection of the run, the two
// cursors (design list and text lines), the statement buffer and the last
// diagnostic record.  DbConnect reads the encrypted credentials from the
// connection settings file, decrypts them (Blowfish, ECB, key "KORVANE") and
// connects through the ODBC 3 API.
#ifndef KELVARA_DB_DB_CONTEXT_H_
#define KELVARA_DB_DB_CONTEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/odbc.h"

namespace kelvara {

constexpr const char* kIniPath = "..\\..\\Files\\Quorivant.Ini";
constexpr const char* kIniKey = "KORVANE";

struct SqlDiagRecord {
  std::string SqlState;
  std::string Message;
  int32_t NativeError = 0;
};

struct DbContext {
  SQLHENV Env = SQL_NULL_HENV;
  SQLHDBC Dbc = SQL_NULL_HDBC;
  SQLHSTMT DnllstCursor = SQL_NULL_HSTMT;
  SQLHSTMT TxtlstCursor = SQL_NULL_HSTMT;
  std::string SqlStatementText;
  SqlDiagRecord Diag;
  std::string IniPath = kIniPath;
  // The length/indicator variable every column binding shares; nothing reads
  // it (target buffers are cleared before binding instead).
  SQLLEN Indicator = -1;
};

// 0 connected, -1 failed (after the console diagnosis).
[[nodiscard]] int DbConnect(Env& env, DbContext& db, bool debug);

// The decrypted value of the first pair taken for (group, key, number), or
// the empty text.
std::string GetIniValue(Env& env, std::string_view group, std::string_view key, int number,
                        const std::string& path);
// The decrypted values of the first pairs taken for each of `keys` (any
// group and number), in their order, from one reading of the file.
std::vector<std::string> GetIniValues(Env& env, const std::vector<std::string_view>& keys,
                                      const std::string& path);

// The settings file is read in pairs of lines with a 200-byte read for line 1
// and a 400-byte read for line 2: a line 1 of more than 198 characters or a
// line 2 of more than 398 (without its line end) is cut, and the rest is read
// as the next line, which puts the following pairs out of step.
constexpr size_t kIniLine1MaxChars = 198;
constexpr size_t kIniLine2MaxChars = 398;

// A line the reads cut: its number (from 1; 0 for none), its length without
// the line end, and the most the read takes of it.
struct IniLongLine {
  size_t number = 0;
  size_t chars = 0;
  size_t limit = 0;
};
// The first line that the reads cut, with the file taken as written (every
// line whole, in pairs), among the lines up to and including the first pair
// whose key is `key`.  None when no pair has that key (a cut line then
// hides nothing of it) or the file cannot be opened.
IniLongLine FindLongIniLine(Env& env, std::string_view key, const std::string& path);

// Decrypts hexadecimal text (16 characters per 8-byte block, halves
// little-endian) and returns the bytes up to the first zero byte.
std::string BlowfishDecryptHex(std::string_view hex, std::string_view key);
// The inverse, for writing settings files: the text padded with zero bytes to
// whole blocks (at least one zero byte), upper-case hexadecimal.
std::string BlowfishEncryptHex(std::string_view text, std::string_view key);

// Decodes n / 2 bytes by the program's digit rule ("A".."F" are c - 55, every
// other character c - 48).
std::string HexToBytes(std::string_view text, size_t n);

[[nodiscard]] int OdbcConnect(DbContext& db, const std::string& user, const std::string& password,
                const std::string& dsn);

// Releases the open cursors, disconnects and frees the connection and the
// environment.  The program itself keeps its connection until the process
// ends; tests and tools that connect more than once use this.
void DbDisconnect(DbContext& db);

// Allocates a statement handle on the connection.  False when the call
// returns SQL_ERROR or yields no handle (no connection); `stmt` is then null.
[[nodiscard]] bool AllocStatement(DbContext& db, SQLHSTMT& stmt);

// Fetches the first diagnostic record of the handle into db.Diag.
SQLRETURN SQL_Diag(DbContext& db, SQLSMALLINT handle_type, SQLHANDLE handle);

// A text for use between single quotes in a statement: every single quote
// doubled.
std::string SqlQuote(std::string_view value);

}  // namespace kelvara

#endif  // KELVARA_DB_DB_CONTEXT_H_
