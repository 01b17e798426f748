#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace kelvara {

// The exit code of a Windows process holds the full 32-bit result.
int ExitStatusFor(int result) { return result; }

void ExitWithResult(int result) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(result);
}

}  // namespace kelvara
