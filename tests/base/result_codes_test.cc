// The results' meanings: the manual's table of results is the same data as
// KnownResults(), and results outside the table are explained by range.
#include "base/result_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kelvara {
namespace {

// The rows "| `code` | meaning |" of the table headed "| Result | Meaning |"
// in docs/manual.md.
std::map<int, std::string> ManualResults() {
  // An unreadable manual yields an empty map, which TheManualTableIsTheData turns into a failure.
  std::ifstream in(std::string(KELVARA_SOURCE_DIR) + "/docs/manual.md");
  std::map<int, std::string> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "| Result | Meaning |") {
      inside = true;
      continue;
    }
    // Separator rows are skipped; the first line after the header that is not a code row ends the
    // table.
    if (!inside || line.starts_with("|---")) continue;
    if (!line.starts_with("| `")) break;
    size_t code_end = line.find("` | ");
    EXPECT_NE(code_end, std::string::npos) << line;
    // For "| `530` | text |" the code lies between offset 3 and the "` | " marker, and the meaning
    // between marker+4 and the closing " |".
    if (code_end == std::string::npos || !line.ends_with(" |")) continue;
    int code = std::stoi(line.substr(3, code_end - 3));
    std::string meaning = line.substr(code_end + 4, line.size() - 2 - (code_end + 4));
    // A code listed twice fails the test instead of silently keeping the first row.
    EXPECT_TRUE(rows.emplace(code, meaning).second) << "twice: " << code;
  }
  return rows;
}

TEST(ResultCodes, TheManualTableIsTheData) {
  std::map<int, std::string> manual = ManualResults();
  ASSERT_FALSE(manual.empty()) << "no table \"| Result | Meaning |\" in docs/manual.md";
  std::map<int, std::string> data;
  for (const ResultCode& r : KnownResults()) data.emplace(r.code, std::string(r.meaning));
  // One map comparison catches rows missing on either side and differing meanings.
  EXPECT_EQ(manual, data);
}

// Codes outside the table get texts by range: 550 and 331 as a refused command, 2 and -7 as
// unknown.
TEST(ResultCodes, MeaningOutsideTheTableByRange) {
  const std::map<int, std::string> cases = {
      {0, "success"},
      {10053, "the terminal cannot be reached (connection refused or closed)"},
      {550, "the terminal refused a command (its answer code)"},
      {331, "the terminal refused a command (its answer code)"},
      {530, "the terminal refused the login"},
      {100, "the profile is not in the database's download list"},
      {10048, "Windows Sockets error"},
      {131, "ended by signal 3"},
      {2, "unknown result"},
      {-7, "unknown result"},
  };
  for (const auto& [code, meaning] : cases) EXPECT_EQ(ResultMeaning(code), meaning) << code;
}

}  // namespace
}  // namespace kelvara
