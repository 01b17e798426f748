// The rules file: which answer a SQL batch gets (format in main.cc).
#ifndef KELVARA_TOOLS_TDSENDPOINT_RULES_H_
#define KELVARA_TOOLS_TDSENDPOINT_RULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tdsendpoint {

enum class ColumnType { kInt, kSmallInt, kVarchar, kChar };

struct Column {
  std::string name;
  ColumnType type = ColumnType::kInt;
  int size = 0;  // characters of varchar(n) / char(n)
};

enum class AnswerKind { kRows, kCount, kNoCount, kStall, kError, kClose };

struct Rule {
  int number = 0;  // 1-based, in file order
  bool prefix = false;
  std::string pattern;
  bool once = false;
  bool fired = false;
  AnswerKind kind = AnswerKind::kCount;
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // nullopt: NULL
  int64_t count = 0;
  int32_t native = 0;
  int state = 1;
  int severity = 16;
  std::string text;

  bool Matches(const std::string& batch) const;
  // The answer in words, for the log ("count 1", "rows 2", "error 208", ...).
  std::string Describe() const;
};

// Parses the rules text; false with `error` ("line N: ...") when it is not
// well formed.
bool ParseRules(const std::string& text, std::vector<Rule>& rules, std::string& error);

}  // namespace tdsendpoint

#endif  // KELVARA_TOOLS_TDSENDPOINT_RULES_H_
