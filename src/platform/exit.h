// Process exit: maps the run's result to an 8-bit POSIX exit status.
//
// The result keeps its full value everywhere inside the program.  Only the
// exit status is cut to 8 bits: status = result & 0xFF, except that a nonzero
// result whose low byte is 0 exits with 255, so a failure never reads as
// success.  A result outside 0..255 is also written to standard error as
// "Ergebnis: %d\n" just before the process ends.
#ifndef KELVARA_PLATFORM_EXIT_H_
#define KELVARA_PLATFORM_EXIT_H_

namespace kelvara {

int ExitStatusFor(int result);

// Flushes the standard streams and ends the process with ExitStatusFor(result).
[[noreturn]] void ExitWithResult(int result);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_EXIT_H_
