// Console output (standard output).  Texts are written byte for byte; the
// Windows-1252 bytes of the messages stay as they are.
#ifndef KELVARA_BASE_CONSOLE_H_
#define KELVARA_BASE_CONSOLE_H_

#include <string_view>

namespace kelvara {

void ConsoleWrite(std::string_view text);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard output's buffered bytes go out now.
void ConsoleFlush();
// Standard error, for diagnostics that callers of standard output must not
// see among its lines.
void ErrorWrite(std::string_view text);

// Text from outside the program (terminal answers, names) on standard
// output.  Into a pipe or a file it is written byte for byte, as
// ConsoleWrite does, because callers parse it.  On a console a person
// watches, its control characters other than the line ends are shown
// escaped ("\x1b", EscapeControls in base/text.h), so the text cannot move
// the cursor, retitle or clear the person's terminal.
void ConsoleWriteOutside(std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_BASE_CONSOLE_H_
