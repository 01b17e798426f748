/*
 * Reads one line like fgets, but turns CR-LF into a single "\n".
 */
#include "platform/path.h"

namespace kelvara {

bool ReadTextLine(FILE* f, std::string& line, size_t buffer_size) {
  line.clear();
  // At most buffer_size - 1 characters are kept: a buffer of 5 reads "abcdef\n" as "abcd".
  if (buffer_size < 2) return false;
  size_t limit = buffer_size - 1;
  while (line.size() < limit) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::fgetc(f);
      if (next == '\n') {
        line += '\n';
        break;
      }
      // A lone CR stays in the line and reading goes on.
      if (next != EOF) std::ungetc(next, f);
      line += '\r';
      continue;
    }
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  // False only when nothing was read, at end of file.
  return !line.empty();
}

}  // namespace kelvara
