// Texts inside SQL statements.
#ifndef KELVARA_DB_SQL_TEXT_H_
#define KELVARA_DB_SQL_TEXT_H_

#include <string>
#include <string_view>

namespace kelvara {

// A text for use between single quotes in a statement: every single quote
// doubled.
std::string SqlQuote(std::string_view value);

}  // namespace kelvara

#endif  // KELVARA_DB_SQL_TEXT_H_
