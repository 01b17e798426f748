// The SQL Server extension of the test rig on its own: the date functions at
// their edges, loudly refused input, and the VEDIDIVI schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "support/site.h"

namespace {

// Each test gets a fresh database file in its own site, with the extension loaded and table t
// holding one row; Eval runs expressions against that row.
class Extension : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(site_.Path("ext.db").c_str(), &db_), SQLITE_OK);
    // Extension loading must be switched on for this connection first, or sqlite3_load_extension
    // refuses the library.
    sqlite3_enable_load_extension(db_, 1);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_load_extension(db_, KELVARA_SQLSERVER_EXT, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The bare word DAY, as the download-list table provides it.
    ASSERT_EQ(sqlite3_exec(db_,
                           "CREATE TABLE t (v TEXT, DAY TEXT GENERATED ALWAYS AS ('DAY') VIRTUAL);"
                           "INSERT INTO t (v) VALUES ('x')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // The value of `expr` evaluated against the one row of t; nullopt for NULL;
  // "error: ..." when SQLite refuses it.
  std::optional<std::string> Eval(const std::string& expr) {
    sqlite3_stmt* stmt = nullptr;
    // The expectations rely on VEDIDIVI.t naming the table created in SetUp.
    std::string sql = "SELECT " + expr + " FROM VEDIDIVI.t";
    // A refusal can come at prepare, for example for a bad argument seen while compiling, and is
    // reported the same way as one at run time.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return "error: " + std::string(sqlite3_errmsg(db_));
    std::optional<std::string> out;
    // A NULL column leaves out empty, so nullopt stands for SQL NULL; any step result other than a
    // row, including an error raised by a function, becomes "error: ".
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    } else {
      out = "error: " + std::string(sqlite3_errmsg(db_));
    }
    // Reached on both paths once prepare has succeeded, so the statement is always finalized
    // before returning.
    sqlite3_finalize(stmt);
    return out;
  }

  kelvara::testing::TestSite site_;
  sqlite3* db_ = nullptr;
};

// DATEDIFF counts calendar days and ignores the time: from 2023-01-01 23:59:59 to 2025-01-01 is
// 365 + 366 = 731, and from 2024-03-01 back to 2024-02-28 is -2 because 2024 has a 29 February.
TEST_F(Extension, ConvertDateDiffAndDateAdd) {
  struct Case {
    const char* expr;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"CONVERT(char(10), '2024-02-29 13:14:15', 104)", "29.02.2024"},
      {"CONVERT(char(8),  '2024-02-29 13:14:15',   8)", "13:14:15"},
      {"convert(char(8), '2024-02-29 13:14:15.997', 112)", "20240229"},
      {"CONVERT(char(8), '1900-01-01 07:05:00', 8)", "07:05:00"},
      {"CONVERT(char(8), '07:05', 8)", "07:05:00"},
      {"CONVERT(char(10), '20240301', 104)", "01.03.2024"},
      {"CONVERT(char(8), '2024-03-01', 8)", "00:00:00"},
      // char(n) is n characters: cut or filled with blanks.
      {"CONVERT(char(10), '2024-03-01', 112)", "20240301  "},
      {"CONVERT(char(6), '2024-03-01', 104)", "01.03."},
      {"CONVERT(char(10), NULL, 104)", std::nullopt},
      // Days between the dates, whatever the time of day.
      {"DATEDIFF (DAY, '2023-01-01 23:59:59', '2025-01-01 00:00:00')", "731"},
      {"datediff(day, '2024-03-01', '2024-02-28 12:00:00')", "-2"},
      {"DATEDIFF(DAY, '1999-12-31', '2000-03-01')", "61"},
      {"DATEDIFF(DAY, NULL, '2024-01-01')", std::nullopt},
      {"DATEDIFF(DAY, '2024-01-01', NULL)", std::nullopt},
      {"dateadd(day,-1,'2024-03-01 10:20:30')", "2024-02-29 10:20:30"},
      {"DATEADD(day, 1, '2023-12-31')", "2024-01-01 00:00:00"},
      {"DATEADD(day, 731, '2023-01-01')", "2025-01-01 00:00:00"},
      {"DATEADD(day, 1, NULL)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
}

TEST_F(Extension, RefusesWhatItCannotConvert) {
  const char* exprs[] = {
      "CONVERT(char(10), 'garbage', 104)",
      "CONVERT(char(10), '2023-02-29', 104)",
      "CONVERT(char(10), '2024-01-01', 103)",
      "DATEDIFF('MONTH', '2024-01-01', '2024-02-01')",
      "DATEADD(v, 1, '2024-01-01')",
  };
  // Every expression must give an error string; a NULL result fails the has_value check instead.
  for (const char* expr : exprs) {
    std::optional<std::string> v = Eval(expr);
    ASSERT_TRUE(v.has_value()) << expr;
    // rfind with position 0 returning 0 means the text starts with "error: ".
    EXPECT_EQ(v->rfind("error: ", 0), 0u) << expr << " gave " << *v;
  }
}

TEST_F(Extension, GetDateIsTheLocalDateAndTime) {
  std::optional<std::string> now = Eval("getdate()");
  ASSERT_TRUE(now.has_value());
  // Nineteen characters is the "YYYY-MM-DD HH:MM:SS" form.
  ASSERT_EQ(now->size(), 19u) << *now;
  EXPECT_EQ(now->substr(0, 10), Eval("date('now', 'localtime')"));
  // Yesterday through dateadd and style 104 must match SQLite's own local "dd.mm.yyyy" for one day
  // back.
  EXPECT_EQ(Eval("CONVERT(char(10), dateadd(day,-1,getdate()), 104)"),
            Eval("strftime('%d.%m.%Y', 'now', 'localtime', '-1 day')"));
}

}  // namespace
