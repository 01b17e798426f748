// Console output (standard output).  Texts are written byte for byte; the
// Windows-1252 bytes of the messages stay as they are.  Every write reaches
// the console, a pipe or a file at once (standard output is flushed after
// each), so a reader sees the lines as the run writes them, the /D traces
// and the transfer's byte counts included, not all at once at the end.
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

// The live status line on standard error (the transfer's progress bar, the
// wait notice), for callers that have found standard error to be a terminal:
// `line` drawn over the line the cursor is on (carriage return, the text,
// erase to the end of the line), the cursor left behind it.
void StatusLineDraw(std::string_view line);
// The status line erased; the cursor at the start of the empty line.
void StatusLineErase();
// The status line replaced by `line` for good: it stays on the screen and
// the cursor goes to the start of the next line.
void StatusLineKeep(std::string_view line);

}  // namespace kelvara

#endif  // KELVARA_BASE_CONSOLE_H_
