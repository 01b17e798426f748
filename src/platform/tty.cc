/*
 * Asks the terminal driver whether a descriptor is a terminal and how large it is.
 */
#include "platform/tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvara {

bool IsTty(int fd) { return ::isatty(fd) == 1; }

bool IsConsole(int fd) { return ::isatty(fd) == 1; }

TtySize TtySizeOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  // A failed ioctl, for example on a pipe, gives 0 columns and 0 rows.
  return TtySize{ws.ws_col, ws.ws_row};
}

}  // namespace kelvara
