/*
 * Generates deterministic test file contents from index arithmetic alone, so any expected byte can
 * be recomputed.
 */
#include "support/bytes.h"

namespace kelvara::testing {

std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
  return bytes;
}

std::string SourceBytes(const std::string& tag, size_t size) {
  std::string bytes = "MZ" + tag;
  // A tag that already reaches `size` is kept whole, so the result can be longer than asked.
  for (size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

}  // namespace kelvara::testing
