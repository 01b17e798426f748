/*
 * Works on strings byte by byte: ASCII case changes and blank trimming in place, substring and
 * character search, a saturating atoi, control-character checks and rewrites, pattern replacement
 * and printf into a std::string. Control characters are bytes below 0x20 and 0x7F, tested by one
 * shared predicate so the check, the "?" rewrite and the hex escape agree.
 */
#include "base/text.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace kelvara {

std::string& UpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string& LowerCase(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Upper(std::string_view text) {
  std::string s(text);
  return UpperCase(s);
}

std::string Lower(std::string_view text) {
  std::string s(text);
  return LowerCase(s);
}

std::string& TrimRight(std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // Dropping trailing blanks and tabs: "a b \t" stops at the "b", so end is 3 and the text becomes
  // "a b".
  text.resize(end);
  return text;
}

std::string& TrimBoth(std::string& text) {
  // Trimming the right end first empties a text of only blanks, so the left scan then has nothing
  // to erase.
  TrimRight(text);
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.erase(0, start);
  return text;
}

std::string SubstringCopy(std::string_view source, size_t start, size_t count) {
  // A start at or past the end gives the empty text, so substr never sees a position beyond the
  // size and cannot throw.
  if (start >= source.size()) return std::string();
  if (count == 0) return std::string(source.substr(start));
  // substr shortens a count that runs past the end: "abcdef" from 4 with count 10 gives "ef".
  return std::string(source.substr(start, count));
}

int NthPosition(std::string_view text, char c, int n) {
  if (text.empty()) return -1;
  int found = 0;
  int last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) {
      ++found;
      last = static_cast<int>(i);
    }
    // The check follows the counting of each character: with n = 0 it fires at index 0 only when
    // the first character is not c, since found never returns to 0. Example: "a,b,c" with "," and
    // n = 2 returns 3.
    if (found == n) return last;
  }
  return last;
}

int32_t Atoi(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Capping at INT32_MAX + 1 keeps the 64-bit value from overflowing on long digit runs and
    // still lets "-2147483648" come out exact.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    ++i;
  }
  if (negative) value = -value;
  // "99999999999" gives 2147483647; "-99999999999" gives -2147483648, which fits, so only the
  // positive side needs this cap.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string_view::npos) return path.substr(sep + 1);
  // With no separator, a ":" as second character marks a drive: "C:file.txt" gives "file.txt".
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

bool IsPlainFileName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
    if (std::string_view("\\/:<>\"|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  return out;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text)
    if (IsControl(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string EscapeControls(std::string_view text, bool keep_line_ends) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool line_end =
        c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if (!IsControl(c) || (keep_line_ends && line_end)) {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\x";
    // High nibble first: ESC (0x1B) becomes "\x1b".
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  // An empty pattern would match at every position without moving on, so the text comes back
  // unchanged.
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size() + 10 * replacement.size() + 1);
  size_t from = 0;
  for (;;) {
    size_t at = text.find(pattern, from);
    if (at == std::string_view::npos) break;
    result.append(text.substr(from, at - from));
    result.append(replacement);
    // The search resumes after the match: "aaa" with "aa" replaced by "b" gives "ba".
    from = at + pattern.size();
  }
  result.append(text.substr(from));
  return result;
}

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This call only measures; it walks a copy, since a va_list cannot be reused once vsnprintf has
  // consumed it.
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (needed > 0) {
    // The extra byte takes the terminating zero that vsnprintf writes, and the next resize drops
    // it; zero or a negative count leaves the result empty.
    out.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return out;
}

}  // namespace kelvara
