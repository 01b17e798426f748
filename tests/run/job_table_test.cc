/*
 * Checks the job type table from JobTypes() against the type table in docs/manual.md and against
 * itself. ManualTypeRows cuts that markdown table into trimmed cells. The first test walks the
 * listed types and the manual rows in step. The second checks that the number ranges rise without
 * overlap and that FindJobType maps them back to their rows.
 */
#include "run/job_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara {
namespace {

// The cells of the type table of docs/manual.md (below "| Typ | Job | Profil
// | QuellDatei |"), one row of four per job type.
std::vector<std::vector<std::string>> ManualTypeRows() {
  std::ifstream manual(std::string(KELVARA_SOURCE_DIR) + "/docs/manual.md");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool in_table = false;
  while (std::getline(manual, line)) {
    // The header line switches reading on; the rows that follow are the table.
    if (line.starts_with("| Typ | Job | Profil | QuellDatei |")) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // The first line not starting with "|" ends the table, so text below it is never read.
    if (!line.starts_with("|")) break;
    if (line.starts_with("|---")) continue;
    std::vector<std::string> cells;
    // Dropping the leading "|" makes the first piece the first cell. getline yields no piece after
    // the trailing "|", so "| a | b |" gives two cells.
    std::stringstream cut(line.substr(1));
    std::string cell;
    while (std::getline(cut, cell, '|')) {
      size_t b = cell.find_first_not_of(' ');
      size_t e = cell.find_last_not_of(' ');
      // An all-space cell becomes empty; " Logo " becomes "Logo".
      cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

TEST(JobTableTest, TheManualListsTheSameTypes) {
  std::vector<std::vector<std::string>> manual = ManualTypeRows();
  size_t i = 0;
  for (const JobType& type : JobTypes()) {
    // Unlisted types have no manual row, so they do not advance i.
    if (!type.listed) continue;
    ASSERT_LT(i, manual.size()) << TypeNumbers(type);
    const std::vector<std::string>& cells = manual[i++];
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0], TypeNumbers(type));
    EXPECT_EQ(cells[1], type.job);
    EXPECT_EQ(cells[2], type.profil);
    EXPECT_EQ(cells[3], type.quelle);
  }
  // Manual rows beyond the listed types fail here.
  EXPECT_EQ(i, manual.size());
}

// Every type number belongs to one row at most, and each row has its job.
TEST(JobTableTest, RowsAreApartAndComplete) {
  int16_t previous_last = 0;
  for (const JobType& type : JobTypes()) {
    // previous_last starts at 0, so numbers must be positive and each range must start after the
    // previous one ends.
    EXPECT_GT(type.first, previous_last) << TypeNumbers(type);
    EXPECT_LE(type.first, type.last);
    EXPECT_NE(type.run, nullptr) << TypeNumbers(type);
    EXPECT_EQ(FindJobType(type.first), &type);
    EXPECT_EQ(FindJobType(type.last), &type);
    previous_last = type.last;
  }
  for (int typ : {0, 8, 19, 23, 29, 32, 89, 91, 901, 908, -1})
    EXPECT_EQ(FindJobType(typ), nullptr) << typ;
}

}  // namespace
}  // namespace kelvara
