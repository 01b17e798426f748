/*
 * Splits a list file's bytes into trimmed terminal names, one per LF-ended line, and refuses the
 * whole input when it looks like UTF-16.
 */
#include "name_list.h"

namespace kelvara::fleet {

bool ParseNameList(std::string_view bytes, std::vector<std::string>& names, NameListError& error) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    error = {1, "UTF-16 text (a byte-order mark); the list must be plain text, one name per line"};
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string> found;
  size_t start = 0;
  for (size_t number = 1; start < bytes.size(); ++number) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.find('\0') != std::string_view::npos) {
      error = {number, "a NUL byte (UTF-16 text?); the list must be plain text, one name per line"};
      return false;
    }
    // Trimming blanks, tabs and CR at both ends turns "  LAGER 1\r" into "LAGER 1"; a line holding
    // only those bytes is skipped.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    size_t last = line.find_last_not_of(" \t\r");
    found.emplace_back(line.substr(first, last - first + 1));
  }
  // Names are gathered in found first, so a refusal on a later line leaves names untouched.
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

}  // namespace kelvara::fleet
