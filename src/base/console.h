// Console output (standard output).  Texts are written byte for byte; the
// Windows-1252 bytes of the messages stay as they are.
#ifndef KELVARA_BASE_CONSOLE_H_
#define KELVARA_BASE_CONSOLE_H_

#include <string_view>

namespace kelvara {

void ConsoleWrite(std::string_view text);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard error, for diagnostics that callers of standard output must not
// see among its lines.
void ErrorWrite(std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_BASE_CONSOLE_H_
