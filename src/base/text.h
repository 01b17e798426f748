// Text helpers, the string list and the file size.
//
// All helpers work on bytes: case changes touch only the ASCII letters, never
// bytes of 128 and above (the Windows-1252 umlauts stay as they are).
#ifndef KELVARA_BASE_TEXT_H_
#define KELVARA_BASE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kelvara {

// In place; each returns its argument.
std::string& UpperCase(std::string& text);
std::string& LowerCase(std::string& text);
// Removes trailing blanks and tabs (CR and LF stay).
std::string& TrimRight(std::string& text);
// Removes leading and trailing blanks and tabs.
std::string& TrimBoth(std::string& text);

std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

// `count` characters of `source` from `start`; count 0 means "to the end".
// Positions beyond the end of the source give what exists.
std::string SubstringCopy(std::string_view source, size_t start, size_t count);

// Index of the n-th occurrence of `c`; with fewer occurrences the index of the
// last one; -1 for none (and for an empty text).  n = 0 gives -1 when the first
// character is not `c`, else the index of the last occurrence.
int NthPosition(std::string_view text, char c, int n);

// The C library's atoi: leading blanks, optional sign, digits up to the first
// non-digit; no digits give 0.  Saturates instead of overflowing.
int32_t Atoi(std::string_view text);

// A plain file name: no "\\", "/", ":", none of <>"|?*, no control character
// (bytes 0 to 31 and 127), and not "." or "..".  Such a name stays inside the
// directory it is put into and means the same to every program it is handed
// to.  Blanks, a leading "-" and bytes of 128 and above are allowed; so is the
// empty name.
bool IsPlainFileName(std::string_view name);

// The text with every control character (bytes 0 to 31 and 127) shown as
// "?", for log lines about names that were refused.
std::string PrintableText(std::string_view text);

// The text as a terminal should show it: every control character (bytes 0 to
// 31 and 127) as "\x" and two lowercase hex digits ("\x1b"), so that text
// from outside (a terminal's or a file's name) cannot move the cursor, clear
// the screen or retitle the window.  Every other byte stays.  For output that
// is a terminal only: pipes, files and logs keep the bytes as they are.
std::string TerminalSafeText(std::string_view text);

// printf into a growing string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Growable list of texts in the order appended.  It does not exist until the
// first append (Exists() is false) and Destroy() makes it not exist again.
// Items may be changed in place by their holders.
class StringList {
 public:
  // Appends a copy of the text; returns 1.
  int Append(std::string_view text);
  // Releases all items; returns 0.  Harmless on a list that does not exist.
  int Destroy();

  bool Exists() const { return exists_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Slots allocated: 10 after the first append, growing by 10.
  int Capacity() const { return capacity_; }
  std::string& operator[](int index) { return items_[static_cast<size_t>(index)]; }
  const std::string& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  std::vector<std::string>& Items() { return items_; }

 private:
  bool exists_ = false;
  int capacity_ = 0;
  std::vector<std::string> items_;
};

// Size of the file in bytes; -1 when it cannot be opened, after writing
// "FileSizeBin Error: <reason>\n" to standard error.  Sizes beyond the 32-bit
// range also give -1.
[[nodiscard]] int32_t FileSize(Env& env, std::string_view path);

}  // namespace kelvara

#endif  // KELVARA_BASE_TEXT_H_
