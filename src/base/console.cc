#include "base/console.h"

#include <cstdarg>
#include <cstdio>

namespace kelvara {

void ConsoleWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void ErrorWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace kelvara
