#include "db/queries.h"

#include <vector>

#include "base/text.h"
#include "db/sql_text.h"

namespace kelvara {

namespace {

// The data version from which on the tenant keys exist; compared byte-wise.
constexpr std::string_view kTenantVersion = "05.10";

// Result buffer sizes (bytes, with the terminating zero).
constexpr size_t kDateBuffer = 11;
constexpr size_t kTimeBuffer = 9;
constexpr size_t kDesignNameBuffer = 51;
constexpr size_t kFileTextBuffer = 256;
constexpr size_t kLineNumberBuffer = 6;
constexpr size_t kLineTextBuffer = 4001;
constexpr size_t kAlignmentBuffer = 51;
constexpr size_t kVersionBuffer = 11;
constexpr size_t kTenantKeyBuffer = 6;

// A character column's target buffer, cleared when created, so a NULL column
// (for which the driver writes at most the first byte) reads as empty text.
class CharColumn {
 public:
  explicit CharColumn(size_t size) : data_(size, '\0') {}
  void Bind(DbContext& db, SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLBindCol(stmt, column, SQL_C_CHAR, data_.data(), static_cast<SQLLEN>(data_.size()),
               &db.Indicator);
  }
  // The text up to the first zero byte.
  std::string Text() const { return std::string(data_.data()); }

 private:
  std::vector<char> data_;
};

void BindLong(DbContext& db, SQLHSTMT stmt, SQLUSMALLINT column, SQLINTEGER& target) {
  target = 0;
  SQLBindCol(stmt, column, SQL_C_LONG, &target, sizeof target, &db.Indicator);
}

// Executes the composed statement of a read, with the reads' query
// time-out.  False on a failure (reported with its diagnostic, which stays
// in db.Diag).
bool Execute(DbContext& db, SQLHSTMT stmt) {
  SetQueryTimeout(stmt, db.QueryTimeoutSeconds);
  return CallSucceeded(ExecuteStatement(db, stmt));
}

// Fetches the one row of a single-row read; SQL_SUCCESS_WITH_INFO counts as
// success.
SQLRETURN FetchSingle(DbContext& db, SQLHSTMT stmt) {
  SQLRETURN rc = FetchRow(db, stmt);
  return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
}

// The tenant restriction appended to a statement: `format` holds two "%s"
// for the company and the client key.
std::string TenantClause(const char* format, const std::string& liz, const std::string& mnd) {
  return StrFormat(format, SqlQuote(liz).c_str(), SqlQuote(mnd).c_str());
}

// The digits of a "dd.mm.yyyy" text as "ddmmyyyy" (empty for empty text).
std::string DateDigits(const std::string& text) {
  return SubstringCopy(text, 0, 2) + SubstringCopy(text, 3, 2) + SubstringCopy(text, 6, 4);
}

// The hours and minutes of a "hh:mm:ss" text as "hhmm".
std::string TimeDigits(const std::string& text) {
  return SubstringCopy(text, 0, 2) + SubstringCopy(text, 3, 2);
}

// Both cursors are read-only and forward-only (D19): the program never
// updates through them, and such a cursor takes no lock on the rows it
// read and needs no server cursor (the driver's default result set).
void SetCursorAttributes(SQLHSTMT stmt) {
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY),
                 SQL_IS_INTEGER);
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_NONSCROLLABLE),
                 SQL_IS_INTEGER);
  SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY),
                 SQL_IS_INTEGER);
}

// Releases a cursor after a failure (not on a connection given up).
void DropCursor(DbContext& db, SQLHSTMT& cursor) {
  if (!db.Abandoned) SQLFreeHandle(SQL_HANDLE_STMT, cursor);
  cursor = SQL_NULL_HSTMT;
}

// Executes the composed statement of a cursor held in `cursor`.  0 when it
// runs (the cursor stays open); on a failure the cursor is released and the
// field cleared (-1).
int ExecuteCursor(DbContext& db, SQLHSTMT& cursor) {
  if (Execute(db, cursor)) return 0;
  DropCursor(db, cursor);
  return -1;
}

// Fetches the next row of an open cursor into the bound buffers.  0 for a
// row; on a failure the cursor is released (-1); SQL_NO_DATA (100 after the
// last row) is handed on with the cursor kept.  The bindings are removed
// again when the cursor stays open, as the buffers belong to the caller.
int FetchCursor(DbContext& db, SQLHSTMT& cursor) {
  SQLRETURN rc = FetchRow(db, cursor);
  if (!CallSucceeded(rc)) {
    DropCursor(db, cursor);
    return -1;
  }
  SQLFreeStmt(cursor, SQL_UNBIND);
  if (rc == SQL_SUCCESS_WITH_INFO) return 0;
  return rc;
}

int CloseCursor(DbContext& db, SQLHSTMT& cursor) {
  int rc = 0;
  if (cursor != SQL_NULL_HSTMT && !db.Abandoned) rc = SQLFreeHandle(SQL_HANDLE_STMT, cursor);
  cursor = SQL_NULL_HSTMT;
  return rc;
}

}  // namespace

int SQL_Read_Profildaten(DbContext& db, const std::string& liz, const std::string& mnd,
                         const std::string& name, int16_t typ, std::string& start_date,
                         std::string& end_date, std::string& start_time, std::string& end_time,
                         int32_t& days, int32_t& mode) {
  Statement statement(db);
  if (!statement.ok()) return -1;
  SQLHSTMT stmt = statement.get();
  db.SqlStatementText = StrFormat(
      "SELECT CONVERT(char(10), DdlDtv, 104),        CONVERT(char(10), DdlDtb, 104),        "
      "CONVERT(char(8),  DdlUzv,   8),        CONVERT(char(8),  DdlUzb,   8),        "
      "DATEDIFF (DAY, DdlDtv, DdlDtb),        DdlZag   FROM VEDIDIVI.G2006DatDnlLst  "
      "WHERE DdlNam = '%s'    AND DdlTyp = %d",
      SqlQuote(name).c_str(), typ);
  if (!liz.empty()) db.SqlStatementText += TenantClause("    AND DdlLiz = '%s'   AND DdlMnd = '%s'", liz, mnd);
  if (!Execute(db, stmt)) return -1;
  CharColumn from_date(kDateBuffer);
  CharColumn to_date(kDateBuffer);
  CharColumn from_time(kTimeBuffer);
  CharColumn to_time(kTimeBuffer);
  SQLINTEGER day_count = 0;
  SQLINTEGER window_mode = 0;
  from_date.Bind(db, stmt, 1);
  to_date.Bind(db, stmt, 2);
  from_time.Bind(db, stmt, 3);
  to_time.Bind(db, stmt, 4);
  BindLong(db, stmt, 5, day_count);
  BindLong(db, stmt, 6, window_mode);
  SQLRETURN rc = FetchSingle(db, stmt);
  if (rc != SQL_SUCCESS) return rc;

  start_date = DateDigits(from_date.Text());
  end_date = DateDigits(to_date.Text());
  start_time = TimeDigits(from_time.Text());
  end_time = TimeDigits(to_time.Text());
  days = day_count;
  mode = window_mode;
  return 0;
}

int SQL_Read_Restgueltigkeit(DbContext& db, const std::string& liz, const std::string& mnd,
                             const std::string& name, int16_t typ, std::string& date,
                             int32_t& days) {
  Statement statement(db);
  if (!statement.ok()) return -1;
  SQLHSTMT stmt = statement.get();
  db.SqlStatementText = StrFormat(
      "SELECT CONVERT(char(10), dateadd(day,-1,getdate()), 104),  "
      "DATEDIFF (DAY, dateadd(day,-1,getdate()), DdlDtb )  FROM VEDIDIVI.G2006DatDnlLst  "
      "WHERE DdlNam = '%s'  AND DdlTyp = %d  "
      "AND convert(char(8),DdlDtv,112) < convert(char(8),getdate(),112)  "
      "AND (convert(char(8),DdlDtb,112) >= convert(char(8),getdate(),112)  OR DdlDtb IS NULL) ",
      SqlQuote(name).c_str(), typ);
  if (!liz.empty()) db.SqlStatementText += TenantClause(" AND DdlLiz = '%s'  AND DdlMnd = '%s'", liz, mnd);
  if (!Execute(db, stmt)) return -1;
  CharColumn yesterday(kDateBuffer);
  SQLINTEGER day_count = 0;
  yesterday.Bind(db, stmt, 1);
  BindLong(db, stmt, 2, day_count);
  SQLRETURN rc = FetchSingle(db, stmt);
  if (rc != SQL_SUCCESS) return rc;

  date = DateDigits(yesterday.Text());
  days = day_count;
  return 0;
}

int SQL_Open_Dnllst(DbContext& db, const std::string& liz, const std::string& mnd,
                    const std::string& terminal) {
  if (!AllocStatement(db, db.DnllstCursor)) return -1;
  SetCursorAttributes(db.DnllstCursor);
  db.SqlStatementText = StrFormat(
      " SELECT  DdlTyp, DdlNam, TrdTxt, DdlDnm, DdlDtb  "
      "FROM  VEDIDIVI.G2006DatDnlLst, VEDIDIVI.O2006TrmDatei  "
      "WHERE  (DdlTyp > 1 AND DdlTyp < 8)  "
      "AND (DdlDtb is null or (datediff(day, DdlDtv, DdlDtb) > 731))  "
      "AND (convert(char(8), DdlDtb, 112) >= convert(char(8), getdate(), 112)  "
      "OR  DdlDtb IS NULL)  AND DdlTrm = '%s'  AND TrdNam = DdlDnm  AND TrdTyp = DdlTyp  ",
      SqlQuote(terminal).c_str());
  if (!liz.empty())
    db.SqlStatementText += TenantClause("AND DdlLiz = '%s'  AND DdlMnd = '%s' AND DdlMnd = TrdMnd  ", liz, mnd);
  db.SqlStatementText += "ORDER BY DdlTrm, DdlTyp ";
  return ExecuteCursor(db, db.DnllstCursor);
}

int SQL_Fetch_Dnllst(DbContext& db, int16_t& typ, std::string& name, std::string& file_text) {
  if (db.DnllstCursor == SQL_NULL_HSTMT) return -1;
  SQLINTEGER typ_column = 0;
  CharColumn name_column(kDesignNameBuffer);
  CharColumn file_column(kFileTextBuffer);
  BindLong(db, db.DnllstCursor, 1, typ_column);
  name_column.Bind(db, db.DnllstCursor, 2);
  file_column.Bind(db, db.DnllstCursor, 3);
  int rc = FetchCursor(db, db.DnllstCursor);
  if (rc != 0) return rc;
  typ = static_cast<int16_t>(typ_column);
  // Names lose trailing blanks (a CHAR(n) column pads them, D20).
  name = name_column.Text();
  file_text = file_column.Text();
  TrimRight(name);
  TrimRight(file_text);
  return 0;
}

int SQL_Close_Dnllst(DbContext& db) { return CloseCursor(db, db.DnllstCursor); }

int SQL_Open_Txtlst(DbContext& db, const std::string& liz, const std::string& mnd,
                    const std::string& name, int16_t typ) {
  if (!AllocStatement(db, db.TxtlstCursor)) return 0;
  SetCursorAttributes(db.TxtlstCursor);
  db.SqlStatementText = StrFormat(
      "SELECT  TxtLfd, TxtTxt, TxtAus   FROM  VEDIDIVI.G2006TxtDnlLst  "
      "WHERE  TxtNam = '%s'    AND  TxtTyp = %d",
      SqlQuote(name).c_str(), typ);
  if (!liz.empty()) db.SqlStatementText += TenantClause("   AND  TxtLiz = '%s'   AND  TxtMnd = '%s'", liz, mnd);
  return ExecuteCursor(db, db.TxtlstCursor);
}

int SQL_Fetch_Txtlst(DbContext& db, std::string& line_number, std::string& text,
                     std::string& alignment) {
  if (db.TxtlstCursor == SQL_NULL_HSTMT) return -1;
  CharColumn number_column(kLineNumberBuffer);
  CharColumn text_column(kLineTextBuffer);
  CharColumn alignment_column(kAlignmentBuffer);
  number_column.Bind(db, db.TxtlstCursor, 1);
  text_column.Bind(db, db.TxtlstCursor, 2);
  alignment_column.Bind(db, db.TxtlstCursor, 3);
  int rc = FetchCursor(db, db.TxtlstCursor);
  if (rc != 0) return rc;
  line_number = number_column.Text();
  text = text_column.Text();
  alignment = alignment_column.Text();
  return 0;
}

int SQL_Close_Txtlst(DbContext& db) { return CloseCursor(db, db.TxtlstCursor); }

int SQL_Read_DataVersion(DbContext& db, const ProductCodes& codes, std::string& version) {
  version.clear();
  Statement statement(db);
  if (!statement.ok()) return -1;
  SQLHSTMT stmt = statement.get();
  // Every product code matches its own rows and those of its sub-codes.
  std::string text = "SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  ";
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += "  OR  ";
    text += "LizPrd LIKE '" + SqlQuote(codes[i]) + "%'";
  }
  text += " ";
  db.SqlStatementText = text;
  if (!Execute(db, stmt)) return -1;
  CharColumn version_column(kVersionBuffer);
  version_column.Bind(db, stmt, 1);
  SQLRETURN version_rc = FetchRow(db, stmt);
  if (version_rc == SQL_SUCCESS_WITH_INFO) version_rc = SQL_SUCCESS;
  version = version_column.Text();
  TrimRight(version);
  return version_rc;
}

int SQL_Read_TrmMandant(DbContext& db, const ProductCodes& codes, const std::string& terminal,
                        std::string& liz, std::string& mnd, TenantRead* read) {
  liz.clear();
  mnd.clear();
  if (read) read->failed = TenantRead::kVersion;

  std::string version;
  int version_rc = SQL_Read_DataVersion(db, codes, version);
  // Older data version (an empty text included): no tenant keys.
  if (version < kTenantVersion) return version_rc;

  if (read) read->failed = TenantRead::kTenant;
  Statement statement(db);
  if (!statement.ok()) return -1;
  SQLHSTMT stmt = statement.get();
  db.SqlStatementText =
      StrFormat("SELECT  TrmLiz, TrmMnd  FROM  VEDIDIVI.QVS1140TRM  WHERE  TrmNam = '%s'",
                SqlQuote(terminal).c_str());
  if (!Execute(db, stmt)) return -1;
  CharColumn liz_column(kTenantKeyBuffer);
  CharColumn mnd_column(kTenantKeyBuffer);
  liz_column.Bind(db, stmt, 1);
  mnd_column.Bind(db, stmt, 2);
  SQLRETURN rc = FetchSingle(db, stmt);
  if (rc != SQL_SUCCESS) return rc;
  liz = liz_column.Text();
  mnd = mnd_column.Text();
  TrimRight(liz);
  TrimRight(mnd);
  return 0;
}

}  // namespace kelvara
