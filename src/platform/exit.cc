/*
 * Maps a result to an exit status. For example, 3 stays 3, while 256 (low byte 0) and -1 both
 * become 255.
 */
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace kelvara {

int ExitStatusFor(int result) {
  int status = result & 0xFF;
  if (result != 0 && status == 0) status = 255;
  return status;
}

void ExitWithResult(int result) {
  std::fflush(stdout);
  if (result < 0 || result > 255) std::fprintf(stderr, "Ergebnis: %d\n", result);
  std::fflush(stderr);
  std::exit(ExitStatusFor(result));
}

}  // namespace kelvara
