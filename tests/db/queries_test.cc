// Download-list, text and tenant queries through the real ODBC stack with the
// SQL Server extension: statement texts, the rows they find, the cursors.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/queries.h"
#include "support/addresses.h"
#include "support/odbc_rig.h"
#include "support/site.h"

namespace {

using kelvara::DbContext;
using kelvara::testing::Address;
using kelvara::testing::Block;
using kelvara::testing::DownloadEntry;
using kelvara::testing::OdbcRig;
using kelvara::testing::TestSite;
using kelvara::testing::TextLine;

// Terminal names only: nothing connects to them.
const std::string kTerminal = Address(Block::kQueries, 5);
// kOther owns a design of its own, kNoDesigns owns none, and kMissing has no terminal row until
// TenantReadChecksTheProductCodesAndTheTerminal adds one.
const std::string kOther = Address(Block::kQueries, 6);
const std::string kNoDesigns = Address(Block::kQueries, 7);
const std::string kMissing = Address(Block::kQueries, 9);

// Fill puts the name in %s and the type in %d. The dates use CONVERT style 104 and the times style
// 8, and the day count is DATEDIFF from start date to end date.
const char kProfilPlain[] =
    "SELECT CONVERT(char(10), DdlDtv, 104),        CONVERT(char(10), DdlDtb, 104),        "
    "CONVERT(char(8),  DdlUzv,   8),        CONVERT(char(8),  DdlUzb,   8),        "
    "DATEDIFF (DAY, DdlDtv, DdlDtb),        DdlZag   FROM VEDIDIVI.G2006DatDnlLst  "
    "WHERE DdlNam = '%s'    AND DdlTyp = %d";
// Appended only when a company key is given. TenantFormIsChosenByTheCompanyKeyAlone checks that an
// empty company key keeps the plain form.
const char kProfilTenant[] = "    AND DdlLiz = '%s'   AND DdlMnd = '%s'";

// Gives yesterday's date and the days from yesterday to the end date. It keeps only entries that
// started before today and end today, later or never. Style 112 compares yyyymmdd text, so the
// time of day plays no part.
const char kRestPlain[] =
    "SELECT CONVERT(char(10), dateadd(day,-1,getdate()), 104),  DATEDIFF (DAY, "
    "dateadd(day,-1,getdate()), DdlDtb )  FROM VEDIDIVI.G2006DatDnlLst  WHERE DdlNam = '%s'  "
    "AND DdlTyp = %d  AND convert(char(8),DdlDtv,112) < convert(char(8),getdate(),112)  AND "
    "(convert(char(8),DdlDtb,112) >= convert(char(8),getdate(),112)  OR DdlDtb IS NULL) ";
const char kRestTenant[] = " AND DdlLiz = '%s'  AND DdlMnd = '%s'";

// Joins download entries to terminal files on name and type. It keeps types 2 to 7 whose end is
// null or more than 731 days after the start, and that have not ended before today.
const char kDnlHead[] =
    " SELECT  DdlTyp, DdlNam, TrdTxt, DdlDnm, DdlDtb  FROM  VEDIDIVI.G2006DatDnlLst, "
    "VEDIDIVI.O2006TrmDatei  WHERE  (DdlTyp > 1 AND DdlTyp < 8)  AND (DdlDtb is null or "
    "(datediff(day, DdlDtv, DdlDtb) > 731))  AND (convert(char(8), DdlDtb, 112) >= "
    "convert(char(8), getdate(), 112)  OR  DdlDtb IS NULL)  AND DdlTrm = '%s'  AND TrdNam = "
    "DdlDnm  AND TrdTyp = DdlTyp  ";
// In the tenant form the file row's client key must also equal the entry's, which the plain form
// leaves out.
const char kDnlTenant[] = "AND DdlLiz = '%s'  AND DdlMnd = '%s' AND DdlMnd = TrdMnd  ";
const char kDnlTail[] = "ORDER BY DdlTrm, DdlTyp ";

const char kTxtPlain[] =
    "SELECT  TxtLfd, TxtTxt, TxtAus   FROM  VEDIDIVI.G2006TxtDnlLst  WHERE  TxtNam = '%s'    "
    "AND  TxtTyp = %d";
const char kTxtTenant[] = "   AND  TxtLiz = '%s'   AND  TxtMnd = '%s'";

// Each built-in code followed by '%' as a LIKE pattern, so a product "1140-009-xx" counts while
// "2000-001" does not.
const char kVersionQuery[] =
    "SELECT  distinct LizVer  FROM  VEDIDIVI.QVS110LIZ  WHERE  LizPrd LIKE '1140-001%'  OR  "
    "LizPrd LIKE '1140-002%'  OR  LizPrd LIKE '1140-003%'  OR  LizPrd LIKE '1140-004%'  OR  "
    "LizPrd LIKE '1140-005%'  OR  LizPrd LIKE '1140-006%'  OR  LizPrd LIKE '1140-007%'  OR  "
    "LizPrd LIKE '1140-008%'  OR  LizPrd LIKE '1140-009%' ";
// The built-in product codes, which kVersionQuery names.
const kelvara::ProductCodes kCodes = kelvara::DefaultProductCodes();
const char kKeysQuery[] = "SELECT  TrmLiz, TrmMnd  FROM  VEDIDIVI.QVS1140TRM  WHERE  TrmNam = '%s'";

// Fills the statement patterns above: each %s and %d in turn by `values`.
std::string Fill(const std::string& pattern, const std::vector<std::string>& values) {
  // Example: Fill("DdlNam = '%s' AND DdlTyp = %d", {"P", "5"}) gives "DdlNam = 'P' AND DdlTyp =
  // 5". A '%' not followed by s or d is copied. Too few values throws from at(), and too many
  // fails the EXPECT below. Values are inserted as given, without quote doubling.
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      out += values.at(next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  EXPECT_EQ(next, values.size()) << pattern;
  return out;
}

class Queries : public ::testing::Test {
 protected:
  // Every test starts connected through the rig and is disconnected afterwards. rig_ is declared
  // after site_, so it is built from a constructed site.
  void SetUp() override { ASSERT_EQ(rig_.Connect(db_), 0); }
  void TearDown() override { kelvara::DbDisconnect(db_); }

  struct Profil {
    int rc = 0;
    // The "keep" and -7 values let tests see that a call finding no row leaves its out arguments
    // untouched.
    std::string start_date = "keep", end_date = "keep", start_time = "keep", end_time = "keep";
    int32_t days = -7, mode = -7;
  };
  Profil ReadProfil(const std::string& name, int16_t typ, const std::string& liz = "",
                    const std::string& mnd = "") {
    // Empty liz and mnd by default, which selects the plain statement form.
    Profil p;
    p.rc = kelvara::SQL_Read_Profildaten(db_, liz, mnd, name, typ, p.start_date, p.end_date,
                                         p.start_time, p.end_time, p.days, p.mode);
    return p;
  }

  struct Rest {
    int rc = 0;
    std::string date = "keep";
    int32_t days = -7;
  };
  Rest ReadRest(const std::string& name, int16_t typ, const std::string& liz = "",
                const std::string& mnd = "") {
    Rest r;
    r.rc = kelvara::SQL_Read_Restgueltigkeit(db_, liz, mnd, name, typ, r.date, r.days);
    return r;
  }

  using Design = std::tuple<int, std::string, std::string>;
  // Opens the design list, fetches until a nonzero code and closes it.
  std::vector<Design> DesignList(const std::string& terminal, const std::string& liz = "",
                                 const std::string& mnd = "") {
    std::vector<Design> rows;
    // The open must succeed. Every row fetched with 0 is kept, and the loop must end on 100, not
    // on an error.
    EXPECT_EQ(kelvara::SQL_Open_Dnllst(db_, liz, mnd, terminal), 0);
    int16_t typ = 0;
    std::string name, file;
    int rc;
    while ((rc = kelvara::SQL_Fetch_Dnllst(db_, typ, name, file)) == 0)
      rows.emplace_back(typ, name, file);
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(kelvara::SQL_Close_Dnllst(db_), 0);
    return rows;
  }

  using Line = std::tuple<std::string, std::string, std::string>;
  std::vector<Line> TextLines(const std::string& name, int16_t typ, const std::string& liz = "",
                              const std::string& mnd = "") {
    // Same open, fetch-until-nonzero and close pattern as DesignList, for the text cursor.
    std::vector<Line> lines;
    EXPECT_EQ(kelvara::SQL_Open_Txtlst(db_, liz, mnd, name, typ), 0);
    std::string number, text, alignment;
    int rc;
    while ((rc = kelvara::SQL_Fetch_Txtlst(db_, number, text, alignment)) == 0)
      lines.emplace_back(number, text, alignment);
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(kelvara::SQL_Close_Txtlst(db_), 0);
    return lines;
  }

  TestSite site_;
  OdbcRig rig_{site_};
  DbContext db_;
};

TEST_F(Queries, ProfildatenConvertsDatesTimesAndDays) {
  rig_.AddDownload({.name = "Willkommen",
                    .typ = 5,
                    .terminal = kTerminal,
                    .from = "2024-02-20 00:00:00",
                    .to = "2024-03-01 00:00:00",
                    .from_time = "1900-01-01 07:30:00",
                    .to_time = "19:45:10",
                    .mode = 2});
  Profil p = ReadProfil("Willkommen", 5);
  EXPECT_EQ(db_.SqlStatementText, Fill(kProfilPlain, {"Willkommen", "5"}));
  ASSERT_EQ(p.rc, 0);
  // Dates come back as ddmmyyyy digits and times as hhmm, with seconds dropped. The 1900-01-01
  // date part of from_time does not show in the result.
  EXPECT_EQ(p.start_date, "20022024");
  EXPECT_EQ(p.end_date, "01032024");
  EXPECT_EQ(p.start_time, "0730");
  EXPECT_EQ(p.end_time, "1945");
  EXPECT_EQ(p.days, 10);  // across 29 February
  EXPECT_EQ(p.mode, 2);
}

TEST_F(Queries, ProfildatenOpenEndAndMissingEntry) {
  rig_.AddDownload({.name = "Offen", .typ = 3, .from = "2023-12-31 00:00:00", .to = std::nullopt});
  Profil p = ReadProfil("Offen", 3);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.start_date, "31122023");
  // An open end gives an empty end date and a day count of 0.
  EXPECT_EQ(p.end_date, "");
  EXPECT_EQ(p.days, 0);
  EXPECT_EQ(p.mode, 1);

  // Another type or name: no row, out arguments unchanged.
  for (Profil q : {ReadProfil("Offen", 4), ReadProfil("offen", 3)}) {
    EXPECT_EQ(q.rc, 100);
    EXPECT_EQ(q.start_date, "keep");
    EXPECT_EQ(q.end_date, "keep");
    EXPECT_EQ(q.start_time, "keep");
    EXPECT_EQ(q.days, -7);
    EXPECT_EQ(q.mode, -7);
  }
}

TEST_F(Queries, TenantFormIsChosenByTheCompanyKeyAlone) {
  // Both entries share name and type and differ only in the client key, so only the tenant form
  // can pick the mnd 4 row, dated May.
  rig_.AddDownload({.name = "P", .typ = 2, .from = "2024-01-01", .to = "2024-01-31",
                    .mode = 1, .liz = "12", .mnd = "3"});
  rig_.AddDownload({.name = "P", .typ = 2, .from = "2024-05-01", .to = "2024-05-31",
                    .mode = 2, .liz = "12", .mnd = "4"});

  Profil p = ReadProfil("P", 2, "12", "4");
  EXPECT_EQ(db_.SqlStatementText,
            Fill(std::string(kProfilPlain) + kProfilTenant, {"P", "2", "12", "4"}));
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.start_date, "01052024");

  EXPECT_EQ(ReadProfil("P", 2, "13", "4").rc, 100);
  // An empty client key beside a company key is compared as it is.
  EXPECT_EQ(ReadProfil("P", 2, "12", "").rc, 100);
  // No company key: the plain form, whatever the client key holds.
  p = ReadProfil("P", 2, "", "4");
  EXPECT_EQ(db_.SqlStatementText, Fill(kProfilPlain, {"P", "2"}));
  EXPECT_EQ(p.rc, 0);
}

TEST_F(Queries, RestgueltigkeitFindsRunningPeriodsOnly) {
  struct Case {
    const char* name;
    int from;
    std::optional<int> to;
    int rc;
    int days;
  };
  const Case cases[] = {
      {"running", -3, 10, 0, 11},       // days from yesterday to the last day
      {"open", -30, std::nullopt, 0, 0},
      {"endsToday", -2, 0, 0, 1},
      {"startedYesterday", -1, 5, 0, 6},
      {"beginsToday", 0, 5, 100, -7},
      {"future", 2, 5, 100, -7},
      {"endedYesterday", -9, -1, 100, -7},
  };
  for (const Case& c : cases) {
    // rig_.Day(n) is n days from today, so each case's period moves with the run date.
    rig_.AddDownload({.name = c.name,
                      .typ = 5,
                      .from = rig_.Day(c.from),
                      .to = c.to ? std::optional<std::string>(rig_.Day(*c.to)) : std::nullopt});
  }
  for (const Case& c : cases) {
    Rest r = ReadRest(c.name, 5);
    EXPECT_EQ(db_.SqlStatementText, Fill(kRestPlain, {c.name, "5"}));
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.days, c.days) << c.name;
    // On success the date is yesterday's, and the days run from yesterday to the end. For example,
    // "running" with an end of +10 gives 10 - (-1) = 11.
    EXPECT_EQ(r.date, c.rc == 0 ? rig_.DayDigits(-1) : "keep") << c.name;
  }

  rig_.AddDownload({.name = "tenant", .typ = 6, .from = rig_.Day(-2), .to = rig_.Day(2),
                    .liz = "1", .mnd = "2"});
  Rest r = ReadRest("tenant", 6, "1", "2");
  EXPECT_EQ(db_.SqlStatementText,
            Fill(std::string(kRestPlain) + kRestTenant, {"tenant", "6", "1", "2"}));
  EXPECT_EQ(r.rc, 0);
  // The period runs from -2 to +2, which gives 2 - (-1) = 3 days.
  EXPECT_EQ(r.days, 3);
  EXPECT_EQ(ReadRest("tenant", 6, "1", "9").rc, 100);
}

TEST_F(Queries, DesignListHoldsLongRunningCurrentDesigns) {
  struct Entry {
    const char* name;
    int typ;
    int from;
    std::optional<int> to;
  };
  // Inserted out of order: the list is ordered by type.
  const Entry entries[] = {
      {"endsToday", 7, -800, 0},        // in
      {"span732", 4, 1 - 732, 1},       // 732 days: in
      {"span731", 5, 1 - 731, 1},       // 731 days: out
      {"endedYesterday", 6, -900, -1},  // out
      {"openEnd", 2, -5, std::nullopt}, // in
      {"type1", 1, -5, std::nullopt},   // out
      {"type8", 8, -5, std::nullopt},   // out
      {"noFile", 3, -5, std::nullopt},  // no terminal file: out
  };
  // span732 runs from -731 to +1, which is 732 days and passes "> 731". span731 runs from -730 to
  // +1, which is 731 days and fails. endsToday passes because the end is compared with ">= today".
  for (const Entry& e : entries) {
    rig_.AddDownload({.name = e.name,
                      .typ = e.typ,
                      .terminal = kTerminal,
                      .from = rig_.Day(e.from),
                      .to = e.to ? std::optional<std::string>(rig_.Day(*e.to)) : std::nullopt,
                      .file_name = std::string("F_") + e.name});
    // noFile gets a download entry but no terminal file row, so the join drops it.
    if (std::string(e.name) != "noFile")
      rig_.AddTerminalFile(std::string("F_") + e.name, e.typ, std::string("Design_") + e.name);
  }
  // Another terminal's design.
  rig_.AddDownload({.name = "other", .typ = 3, .terminal = kOther, .from = rig_.Day(-1),
                    .to = std::nullopt, .file_name = "F_other"});
  rig_.AddTerminalFile("F_other", 3, "Design_other");

  std::vector<Design> rows = DesignList(kTerminal);
  // The plain statement takes only the terminal. Rows come back ordered by DdlTyp, not in the
  // order they were inserted.
  EXPECT_EQ(db_.SqlStatementText, Fill(std::string(kDnlHead) + kDnlTail, {kTerminal}));
  EXPECT_EQ(rows, (std::vector<Design>{{2, "openEnd", "Design_openEnd"},
                                       {4, "span732", "Design_span732"},
                                       {7, "endsToday", "Design_endsToday"}}));
  EXPECT_EQ(DesignList(kOther), (std::vector<Design>{{3, "other", "Design_other"}}));
  EXPECT_TRUE(DesignList(kNoDesigns).empty());
}

TEST_F(Queries, DesignListWithTenantKeysJoinsTheClientKey) {
  for (const char* mnd : {"1", "2"}) {
    // Both entries use file name F and company key 12, and each file row carries its own client
    // key.
    rig_.AddDownload({.name = std::string("D") + mnd, .typ = 4, .terminal = "T",
                      .from = rig_.Day(-1), .to = std::nullopt,
                      .file_name = "F", .liz = "12", .mnd = mnd});
    rig_.AddTerminalFile("F", 4, std::string("File") + mnd, mnd);
  }
  std::vector<Design> rows = DesignList("T", "12", "2");
  EXPECT_EQ(db_.SqlStatementText,
            Fill(std::string(kDnlHead) + kDnlTenant + kDnlTail, {"T", "12", "2"}));
  EXPECT_EQ(rows, (std::vector<Design>{{4, "D2", "File2"}}));
  EXPECT_TRUE(DesignList("T", "13", "2").empty());
  // The plain form knows no keys: both entries, each with both files.
  EXPECT_EQ(DesignList("T").size(), 4u);
}

TEST_F(Queries, CursorsRefuseFetchWhenClosed) {
  int16_t typ = 99;
  std::string a = "keep", b = "keep", c = "keep";
  // Fetching on a cursor never opened returns -1 and leaves the out arguments as they were.
  // Closing a closed cursor returns 0.
  EXPECT_EQ(kelvara::SQL_Fetch_Dnllst(db_, typ, a, b), -1);
  EXPECT_EQ(kelvara::SQL_Fetch_Txtlst(db_, a, b, c), -1);
  EXPECT_EQ(kelvara::SQL_Close_Dnllst(db_), 0);
  EXPECT_EQ(kelvara::SQL_Close_Txtlst(db_), 0);
  EXPECT_EQ(typ, 99);
  EXPECT_EQ(a, "keep");

  // After the last row the cursor stays open and keeps answering 100.
  ASSERT_EQ(kelvara::SQL_Open_Dnllst(db_, "", "", "none"), 0);
  EXPECT_EQ(kelvara::SQL_Fetch_Dnllst(db_, typ, a, b), 100);
  EXPECT_EQ(kelvara::SQL_Fetch_Dnllst(db_, typ, a, b), 100);
  EXPECT_EQ(kelvara::SQL_Close_Dnllst(db_), 0);
  // Close resets the handle to SQL_NULL_HSTMT, which is why the following fetch sees a closed
  // cursor again.
  EXPECT_TRUE(db_.DnllstCursor == SQL_NULL_HSTMT);
  EXPECT_EQ(kelvara::SQL_Fetch_Dnllst(db_, typ, a, b), -1);
}

TEST_F(Queries, NamesLoseTrailingBlanksTextLinesStayAsStored) {
  // As a CHAR(n) column gives them: blank-padded names and module texts.
  rig_.AddDownload({.name = "Empfang   ", .typ = 5, .terminal = "T", .from = rig_.Day(-1),
                    .to = std::nullopt, .file_name = "F"});
  // The names and file names lose their trailing blanks, including the tab in the second file
  // name. Leading and inner blanks and non-ASCII bytes stay as stored.
  rig_.AddTerminalFile("F", 5, "Alpha     ");
  rig_.AddDownload({.name = " Lead  Mid ", .typ = 6, .terminal = "T", .from = rig_.Day(-1),
                    .to = std::nullopt, .file_name = "G"});
  rig_.AddTerminalFile("G", 6, "\xC4nde\x80 \t ");
  EXPECT_EQ(DesignList("T"), (std::vector<Design>{{5, "Empfang", "Alpha"},
                                                  {6, " Lead  Mid", "\xC4nde\x80"}}));
  rig_.AddTextLine({.name = "Board", .typ = 5, .number = 1, .text = "  Zeile  ",
                    .alignment = "center  "});
  EXPECT_EQ(TextLines("Board", 5), (std::vector<Line>{{"1", "  Zeile  ", "center  "}}));
}

TEST_F(Queries, TextLinesWithNullAlignmentAndTenantForm) {
  const std::string long_text(4100, 'x');
  rig_.AddTextLine({.name = "Board", .typ = 5, .number = 1, .text = "Gr\xFC\xDF" "e an alle",
                    .alignment = "center"});
  // A NULL alignment reads as an empty string, and an empty text is kept as an empty row.
  rig_.AddTextLine({.name = "Board", .typ = 5, .number = 2, .text = "", .alignment = std::nullopt});
  // Number 1234567 comes back as "12345" and the 4100-character text as its first 4000, as the
  // buffer limits cut them.
  rig_.AddTextLine({.name = "Board", .typ = 5, .number = 1234567, .text = long_text,
                    .alignment = "right"});
  rig_.AddTextLine({.name = "Board", .typ = 6, .number = 1, .text = "other type"});
  std::vector<Line> lines = TextLines("Board", 5);
  EXPECT_EQ(db_.SqlStatementText, Fill(kTxtPlain, {"Board", "5"}));
  // Values longer than their buffers are cut to the buffer less one byte.
  EXPECT_EQ(lines, (std::vector<Line>{{"1", "Gr\xFC\xDF" "e an alle", "center"},
                                      {"2", "", ""},
                                      {"12345", long_text.substr(0, 4000), "right"}}));

  rig_.AddTextLine({.name = "T", .typ = 5, .number = 1, .text = "mine", .liz = "12", .mnd = "3"});
  rig_.AddTextLine({.name = "T", .typ = 5, .number = 2, .text = "theirs", .liz = "12", .mnd = "4"});
  lines = TextLines("T", 5, "12", "3");
  EXPECT_EQ(db_.SqlStatementText, Fill(std::string(kTxtPlain) + kTxtTenant, {"T", "5", "12", "3"}));
  EXPECT_EQ(lines, (std::vector<Line>{{"1", "mine", ""}}));
}

TEST_F(Queries, OtherStatementsRunBesideOpenCursors) {
  // The batch of all designs reads each design's validity and texts while
  // the design list is open.
  for (int typ : {5, 6}) {
    std::string name = "D" + std::to_string(typ);
    rig_.AddDownload({.name = name, .typ = typ, .terminal = "T", .from = rig_.Day(-2),
                      .to = std::nullopt, .file_name = name});
    rig_.AddTerminalFile(name, typ, name + "_file");
    rig_.AddTextLine({.name = name, .typ = typ, .number = 1, .text = name + " text"});
  }
  rig_.AddTerminal("T");
  // Reading the validity and the text lines for each row while the design cursor is open shows
  // that the statements do not disturb each other's state in db_.
  ASSERT_EQ(kelvara::SQL_Open_Dnllst(db_, "", "", "T"), 0);
  int16_t typ = 0;
  std::string name, file;
  std::vector<std::string> seen;
  while (kelvara::SQL_Fetch_Dnllst(db_, typ, name, file) == 0) {
    Profil p = ReadProfil(name, typ);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(ReadRest(name, typ).rc, 0);
    std::vector<Line> lines = TextLines(name, typ);
    ASSERT_EQ(lines.size(), 1u);
    seen.push_back(name + ":" + std::get<1>(lines[0]));
  }
  EXPECT_EQ(kelvara::SQL_Close_Dnllst(db_), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"D5:D5 text", "D6:D6 text"}));
}

TEST_F(Queries, QuotesInNamesAreDoubled) {
  rig_.AddDownload({.name = "Bob's Board", .typ = 5, .terminal = "O'Brien", .from = rig_.Day(-1),
                    .to = std::nullopt, .file_name = "Bob's"});
  rig_.AddTerminalFile("Bob's", 5, "bobs");
  rig_.AddTextLine({.name = "Bob's Board", .typ = 5, .number = 1, .text = "hi"});
  EXPECT_EQ(ReadProfil("Bob's Board", 5).rc, 0);
  // The single quote in the name is doubled inside the literal. The two values below, built to
  // widen the WHERE clause, are compared as literal text and find no row.
  EXPECT_NE(db_.SqlStatementText.find("DdlNam = 'Bob''s Board'"), std::string::npos);
  EXPECT_EQ(ReadRest("Bob's Board", 5).rc, 0);
  EXPECT_EQ(TextLines("Bob's Board", 5).size(), 1u);
  EXPECT_EQ(DesignList("O'Brien"), (std::vector<Design>{{5, "Bob's Board", "bobs"}}));
  EXPECT_EQ(ReadProfil("x' OR '1'='1", 5).rc, 100);
  EXPECT_EQ(ReadProfil("Bob's Board", 5, "1' OR '1'='1", "x").rc, 100);
}

TEST_F(Queries, TenantReadComparesTheVersionAsText) {
  struct Case {
    const char* version;  // empty: no version row
    int rc;
    const char* liz;
    const char* mnd;
  };
  const Case cases[] = {
      {"05.10", 0, "12", "7"},  {"05.09", 0, "", ""}, {"5.0", 0, "12", "7"},
      {"04.99", 0, "", ""},     {"10.00", 0, "12", "7"}, {"05.2", 0, "12", "7"},
      {"05.10   ", 0, "12", "7"}, {"", 100, "", ""},
  };
  // The terminal row's keys carry trailing blanks and a tab. The expected results show them
  // trimmed to "12" and "7".
  rig_.AddTerminal(kTerminal, "12   ", "7\t");
  for (const Case& c : cases) {
    rig_.SetDataVersion(c.version);
    // Every case starts from "old", so the expectations show the keys cleared to "" when the
    // version is too old.
    std::string liz = "old", mnd = "old";
    // The versions are compared as text: "5.0", "10.00" and "05.2" count as newer than "05.09",
    // and "05.10" itself counts. Older versions return 0 with empty keys, and no version row
    // returns 100.
    EXPECT_EQ(kelvara::SQL_Read_TrmMandant(db_, kCodes, kTerminal, liz, mnd), c.rc)
        << c.version;
    EXPECT_EQ(liz, c.liz) << c.version;
    EXPECT_EQ(mnd, c.mnd) << c.version;
    bool newer = std::string(c.liz) != "";
    // SqlStatementText holds the last statement run: the key query when the version counts,
    // otherwise only the version query.
    EXPECT_EQ(db_.SqlStatementText,
              newer ? Fill(kKeysQuery, {kTerminal}) : std::string(kVersionQuery))
        << c.version;
  }
}

TEST_F(Queries, TenantReadChecksTheProductCodesAndTheTerminal) {
  // A version row of another product does not count.
  rig_.SetDataVersion("05.10", "2000-001");
  std::string liz, mnd;
  EXPECT_EQ(kelvara::SQL_Read_TrmMandant(db_, kCodes, kTerminal, liz, mnd), 100);
  rig_.SetDataVersion("05.10", "1140-009-xx");
  // Newer data version, but the terminal has no row.
  liz = "old";
  // Once a matching version row exists, a terminal without a row returns 100 and clears liz.
  EXPECT_EQ(kelvara::SQL_Read_TrmMandant(db_, kCodes, kMissing, liz, mnd), 100);
  EXPECT_EQ(liz, "");
  EXPECT_EQ(db_.SqlStatementText, Fill(kKeysQuery, {kMissing}));
  rig_.AddTerminal(kMissing, "1", "");
  // Once the terminal row exists, the read succeeds, and an empty client key comes back empty.
  EXPECT_EQ(kelvara::SQL_Read_TrmMandant(db_, kCodes, kMissing, liz, mnd), 0);
  EXPECT_EQ(liz, "1");
  EXPECT_EQ(mnd, "");
}

TEST(QueriesWithoutConnection, ReadsFailAndTheTextCursorStaysClosed) {
  DbContext db;
  ASSERT_NE(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &db.Henv), SQL_ERROR);
  SQLSetEnvAttr(db.Henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  // The handles are allocated but never connected, so every statement fails.
  ASSERT_NE(SQLAllocHandle(SQL_HANDLE_DBC, db.Henv, &db.Dbc), SQL_ERROR);
  std::string a, b, c, d, liz = "x", mnd = "y";
  int32_t days = 0, mode = 0;
  EXPECT_EQ(kelvara::SQL_Read_Profildaten(db, "", "", "P", 5, a, b, c, d, days, mode), -1);
  EXPECT_EQ(kelvara::SQL_Read_Restgueltigkeit(db, "", "", "P", 5, a, days), -1);
  EXPECT_EQ(kelvara::SQL_Open_Dnllst(db, "", "", "T"), -1);
  // Opening the text list reports 0 here, yet the fetch that follows returns -1: the cursor never
  // opened.
  EXPECT_EQ(kelvara::SQL_Open_Txtlst(db, "", "", "P", 5), 0);
  EXPECT_EQ(kelvara::SQL_Fetch_Txtlst(db, a, b, c), -1);
  // Even on failure, the tenant read clears liz.
  EXPECT_EQ(kelvara::SQL_Read_TrmMandant(db, kCodes, "T", liz, mnd), -1);
  EXPECT_EQ(liz, "");
  // Released with the same call the fixture uses in TearDown.
  kelvara::DbDisconnect(db);
}

}  // namespace
