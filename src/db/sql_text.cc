/*
 * Doubles every single quote so a value fits between SQL quotes.
 */
#include "db/sql_text.h"

namespace kelvara {

std::string SqlQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out += c;
    // For example, it's becomes it''s.
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace kelvara
