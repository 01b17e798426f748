/*
 * Writes program text, text from outside and a status line, flushing after each write; the status
 * line goes to standard error so it never mixes into standard output that callers parse.
 */
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/tty.h"

namespace kelvara {

namespace {

constexpr int kStandardOutput = 1;
// The erase-to-end-of-line escape sequence; after the carriage return it clears what a longer
// earlier status line left on the right.
constexpr const char* kEraseToLineEnd = "\x1b[K";

}  // namespace

void ConsoleWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ConsoleFlush() { std::fflush(stdout); }

void ErrorWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void ConsoleWriteOutside(std::string_view text) {
  if (IsConsole(kStandardOutput))
    ConsoleWrite(EscapeControls(text, /*keep_line_ends=*/true));
  else
    ConsoleWrite(text);
}

void StatusLineDraw(std::string_view line) {
  ErrorWrite("\r" + std::string(line) + kEraseToLineEnd);
}

void StatusLineErase() { ErrorWrite(std::string("\r") + kEraseToLineEnd); }

void StatusLineKeep(std::string_view line) {
  // The closing line feed moves the cursor below, so the next StatusLineDraw starts a new line
  // instead of overwriting this one.
  ErrorWrite("\r" + std::string(line) + kEraseToLineEnd + "\n");
}

}  // namespace kelvara
