// Text helpers.
//
// All helpers work on bytes: case changes touch only the ASCII letters, never
// bytes of 128 and above (the Windows-1252 umlauts stay as they are).
#ifndef KELVARA_BASE_TEXT_H_
#define KELVARA_BASE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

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

// The last path component: after the last "\" or "/", or after a drive
// prefix ("X:") when there is no separator.
std::string_view FileNameOf(std::string_view path);

// The text with every control character (bytes 0 to 31 and 127) shown as
// "?", for log lines about names that were refused.
std::string PrintableText(std::string_view text);

// True when the text holds a control character (bytes 0 to 31 and 127).
bool HasControlCharacter(std::string_view text);

// The text as a person's console shows it: every control character as a
// backslash, "x" and two lower-case hex digits ("\x1b"), so no escape
// sequence in it moves the cursor, retitles or clears the console.  With
// `keep_line_ends` a LF, and a CR directly before a LF, stay as they are.
// Other bytes, the backslash included, are left alone.
// Whether a text goes out escaped is the console's decision
// (ConsoleWriteOutside in base/console.h); the progress bar, drawn only on a
// console, always escapes its name.
std::string EscapeControls(std::string_view text, bool keep_line_ends);

// Every occurrence of `pattern` (non-empty) replaced; matches do not overlap
// and the replacement is never searched again.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// printf into a growing string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelvara

#endif  // KELVARA_BASE_TEXT_H_
