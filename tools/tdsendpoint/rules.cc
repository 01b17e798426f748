/*
 * Turns a rules text into an ordered list of Rule values and decides, per SQL batch, whether a
 * rule applies. ParseRules reads the text line by line: each match or prefix line opens a new
 * rule, and later lines attach to the newest one. Each rule takes one answer line (columns, count,
 * nocount, stall, close or error), and row lines are accepted only after columns. SplitWords,
 * ParseType and ParseNumber check the words, column types and numeric ranges. Matches reads the
 * fired flag, but nothing here sets it.
 */
#include "rules.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace tdsendpoint {

namespace {

// Accepts a decimal text only if strtoll consumes all of it and the value lies in [min, max].
// Leading blanks and a sign are allowed; "12x", overflow (errno set) or an out-of-range value fail
// and leave out untouched.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  // Without this check, strtoll would read "" as 0 with end already at the terminator.
  if (text.empty()) return false;
  // strtoll sets errno only on failure, so a leftover value would make a good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// The words of a line: runs of characters other than blanks, or quoted
// texts 'like ''this''' (kept with their quotes so NULL and 'NULL' differ).
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '\'') {
      word += '\'';
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\'') {
          // Inside quotes a doubled quote is one quote character, so 'it''s' becomes the word
          // 'it's; the closing quote itself is not kept.
          if (i + 1 < line.size() && line[i + 1] == '\'') {
            word += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        word += line[i++];
      }
      // An unclosed quote fails the whole line rather than taking the rest as text.
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

// Case-insensitive, so INT and Varchar(10) are accepted. For a sized type the number between the
// parentheses must be 1..8000; for example, "CHAR(20)" gives kChar with size 20, while "char()"
// fails on the empty number.
bool ParseType(std::string text, Column& column) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "int") {
    column.type = ColumnType::kInt;
    return true;
  }
  if (text == "smallint") {
    column.type = ColumnType::kSmallInt;
    return true;
  }
  size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return false;
  std::string base = text.substr(0, open);
  int64_t size = 0;
  if (!ParseNumber(text.substr(open + 1, text.size() - open - 2), 1, 8000, size)) return false;
  column.size = static_cast<int>(size);
  if (base == "varchar") {
    column.type = ColumnType::kVarchar;
  } else if (base == "char") {
    column.type = ColumnType::kChar;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// A once rule that has fired matches nothing. Otherwise prefix compares the start of the batch (a
// shorter batch compares unequal), and match looks for the pattern anywhere; both are
// case-sensitive.
bool Rule::Matches(const std::string& batch) const {
  if (once && fired) return false;
  return prefix ? batch.compare(0, pattern.size(), pattern) == 0
                : batch.find(pattern) != std::string::npos;
}

std::string Rule::Describe() const {
  switch (kind) {
    case AnswerKind::kRows:
      return "rows " + std::to_string(rows.size());
    case AnswerKind::kCount:
      return "count " + std::to_string(count);
    case AnswerKind::kNoCount:
      return "nocount";
    case AnswerKind::kStall:
      return "stall";
    case AnswerKind::kError:
      return "error " + std::to_string(native);
    case AnswerKind::kClose:
      return "close";
  }
  return "";
}

bool ParseRules(const std::string& text, std::vector<Rule>& rules, std::string& error) {
  rules.clear();
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  bool answered = false;  // the current rule has its answer
  // Both lambdas store the message in error and return false, so callers can return their result
  // directly.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  // Called before each new rule and at the end. It rejects a rule left without an answer line; an
  // empty rule list passes.
  auto finish = [&]() {
    if (rules.empty()) return true;
    if (!answered) {
      error = "rule " + std::to_string(rules.back().number) + " has no answer";
      return false;
    }
    return true;
  };
  while (std::getline(in, line)) {
    ++line_number;
    // Drops the CR of CRLF files so it does not end up in patterns or values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // The keyword runs to the first space only, so it must start the line, and a tab after it does
    // not end it.
    size_t space = line.find(' ');
    std::string keyword = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);

    if (keyword == "match" || keyword == "prefix") {
      if (!finish()) return false;
      if (rest.empty()) return fail(keyword + " needs a text");
      Rule rule;
      rule.number = static_cast<int>(rules.size()) + 1;
      rule.prefix = keyword == "prefix";
      // The pattern is the rest of the line as written, spaces included.
      rule.pattern = rest;
      rules.push_back(rule);
      answered = false;
      continue;
    }
    if (rules.empty()) return fail("\"" + keyword + "\" before the first match or prefix");
    Rule& rule = rules.back();
    std::vector<std::string> words;
    // The words are split for every keyword, so an unclosed quote fails even on once or in an
    // error text.
    if (!SplitWords(rest, words)) return fail("a quote is not closed");

    if (keyword == "once") {
      rule.once = true;
      continue;
    }
    if (keyword == "row") {
      // Rows are accepted only after a columns line for the same rule, whose column list fixes how
      // many values each row needs.
      if (rule.kind != AnswerKind::kRows || !answered) return fail("row without columns");
      if (words.size() != rule.columns.size())
        return fail("row has " + std::to_string(words.size()) + " values for " +
                    std::to_string(rule.columns.size()) + " columns");
      std::vector<std::optional<std::string>> row;
      for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const Column& c = rule.columns[i];
        // Only a bare NULL is null; 'NULL' arrives with its leading quote and is stored as the
        // text NULL.
        if (w == "NULL") {
          row.emplace_back(std::nullopt);
        } else if (c.type == ColumnType::kInt || c.type == ColumnType::kSmallInt) {
          int64_t v = 0;
          // Bounds match the stored type: smallint takes -32768..32767.
          int64_t limit = c.type == ColumnType::kInt ? INT32_MAX : INT16_MAX;
          if (!ParseNumber(w, -limit - 1, limit, v)) return fail("not a number for " + c.name + ": " + w);
          // Keeps the word as written, so +7 stays "+7".
          row.emplace_back(w);
        } else {
          if (w.empty() || w[0] != '\'') return fail("text values are quoted: " + w);
          std::string value = w.substr(1);
          // The limit counts bytes of the UTF-8 text against the declared size.
          if (value.size() > static_cast<size_t>(c.size))
            return fail("value longer than " + c.name + " holds");
          row.emplace_back(value);
        }
      }
      rule.rows.push_back(row);
      continue;
    }
    // Also reached by an unknown keyword after an answer, which then reports this message instead
    // of the unknown keyword.
    if (answered) return fail("rule " + std::to_string(rule.number) + " has an answer already");
    answered = true;
    if (keyword == "columns") {
      if (words.empty() || words.size() % 2 != 0) return fail("columns needs NAME TYPE pairs");
      rule.kind = AnswerKind::kRows;
      for (size_t i = 0; i < words.size(); i += 2) {
        Column c;
        c.name = words[i];
        if (!ParseType(words[i + 1], c)) return fail("unknown column type " + words[i + 1]);
        rule.columns.push_back(c);
      }
    } else if (keyword == "count") {
      rule.kind = AnswerKind::kCount;
      // Accepts any count from 0 to INT64_MAX.
      if (words.size() != 1 || !ParseNumber(words[0], 0, INT64_MAX, rule.count))
        return fail("count needs a number");
    } else if (keyword == "nocount" || keyword == "stall" || keyword == "close") {
      if (!words.empty()) return fail(keyword + " takes nothing");
      rule.kind = keyword == "nocount" ? AnswerKind::kNoCount
                  : keyword == "stall" ? AnswerKind::kStall
                                       : AnswerKind::kClose;
    } else if (keyword == "error") {
      // error NATIVE STATE CLASS TEXT: the text is the rest of the line.
      rule.kind = AnswerKind::kError;
      // Reads the raw rest of the line rather than words, so the message text keeps its spaces and
      // quotes.
      std::istringstream fields(rest);
      std::string native, state, severity;
      fields >> native >> state >> severity;
      int64_t n = 0, s = 0, v = 0;
      // Native must be 1..INT32_MAX, state 0..255 and class 0..25.
      if (!ParseNumber(native, 1, INT32_MAX, n) || !ParseNumber(state, 0, 255, s) ||
          !ParseNumber(severity, 0, 25, v))
        return fail("error needs NATIVE STATE CLASS TEXT");
      rule.native = static_cast<int32_t>(n);
      rule.state = static_cast<int>(s);
      rule.severity = static_cast<int>(v);
      // std::ws drops the blanks between the class and the text.
      std::getline(fields >> std::ws, rule.text);
    } else {
      return fail("unknown keyword " + keyword);
    }
  }
  // An empty text or one with only comments yields no rules and succeeds.
  return finish();
}

}  // namespace tdsendpoint
