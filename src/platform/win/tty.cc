#include "platform/tty.h"

#include <windows.h>

namespace kelvara {

namespace {

HANDLE StandardHandle(int fd) {
  switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
  }
}

}  // namespace

// A console, not a character device such as NUL (which _isatty also calls a
// terminal).  The live displays move the cursor with the terminal's escape
// sequences; a console that cannot be switched to read them (before
// Windows 10) counts as no terminal, so no display is drawn there.
bool IsTty(int fd) {
  HANDLE h = StandardHandle(fd);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (fd == 0) return true;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool IsConsole(int fd) {
  HANDLE h = StandardHandle(fd);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

TtySize TtySizeOf(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = StandardHandle(fd);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info))
    return {};
  return TtySize{info.srWindow.Right - info.srWindow.Left + 1,
                 info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace kelvara
