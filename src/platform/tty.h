// The console as a device: whether a standard stream is an interactive
// terminal (a person watching), and its size.  Used to decide whether live
// displays (the transfer's progress bar, the fleet's table) are drawn; they
// never go into a pipe or a file.
#ifndef KELVARA_PLATFORM_TTY_H_
#define KELVARA_PLATFORM_TTY_H_

namespace kelvara {

// True when the descriptor (1 standard output, 2 standard error) is a
// terminal.  On Windows: a console (not the NUL device), switched here to
// read the terminal escape sequences the displays use; one that cannot read
// them counts as no terminal.
bool IsTty(int fd);

// True when the descriptor is a console a person reads, whatever escape
// sequences it understands: text from outside is shown escaped there
// (base/console.h).  POSIX: a terminal (isatty).  Windows: a console
// (GetConsoleMode succeeds); its mode is left as it is.
bool IsConsole(int fd);

struct TtySize {
  int columns = 0;  // 0 when unknown
  int rows = 0;
};
TtySize TtySizeOf(int fd);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_TTY_H_
