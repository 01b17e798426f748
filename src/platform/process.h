// Child processes: starting a program from a Windows command line and waiting
// for it with a time limit.
//
// On Windows the command line goes to CreateProcessW as it is; the program
// runs in a Job object that kills every process in it when the job's handle
// closes, so a time-out (or the end of the caller) ends the whole tree.  The
// system matches file names without case and reads "\" as the separator.
//
// On POSIX the command line is split into arguments by the rules of the
// Windows C runtime (SplitCommandLine) and the program is started directly
// with posix_spawn, never through a shell, so no text that ends up in a
// command line can become a shell command.
//
// Paths on the command line are written the Windows way.  On POSIX, as for
// every other file access (platform/path.h), each token is passed through
// NativePath ("\" becomes "/") and then ResolveCase (only when the exact name
// does not exist and exactly one case-insensitive match exists in its
// directory is the last component replaced by that match).  This applies to
// the program, which is resolved relative to the working directory
// ("..\zip.exe" starts ../zip.exe), and to every argument: an archiver handed
// "ExtPres.tim" gets the file "ExtPres.Tim" that was written.  A consequence
// is that a backslash can never reach the child as a backslash.
//
// The child
//  - runs in the caller's working directory with the caller's environment,
//  - runs in a process group (POSIX) or Job object (Windows) of its own, so
//    that a time-out kill also ends whatever it started,
//  - shares standard output and standard error with the caller, reads standard
//    input from the null device, and inherits no other file or handle,
//  - on POSIX, starts with default signal dispositions and an empty signal
//    mask.
#ifndef KELVARA_PLATFORM_PROCESS_H_
#define KELVARA_PLATFORM_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// Splits a command line as the Windows C runtime builds argv:
//  - Blanks and tabs outside double quotes separate arguments.
//  - argv[0] is taken raw: up to the first blank or tab outside quotes, every
//    double quote toggling quoting and being dropped, backslashes literal.
//  - In the other arguments, 2n backslashes before a double quote give n
//    backslashes and the quote toggles quoting; 2n+1 backslashes give n
//    backslashes and a literal quote; backslashes not followed by a quote are
//    literal.
//  - Two double quotes inside quoting give one literal quote and end quoting.
//  - An unterminated quote runs to the end of the line.
//  - A quoted empty text ("") is an empty argument.
// An empty or blank line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The command line that SplitCommandLine splits back into `args` (args[0], the
// program, must hold no double quote): arguments without blank, tab or quote
// stay as they are; the others are quoted, with backslashes doubled before a
// quote and each quote escaped.  This is how the Windows build starts a
// program from an argument vector.
std::string QuoteCommandLine(const std::vector<std::string>& args);

struct ChildStatus {
  enum class Outcome {
    kNotStarted,  // empty command line, or the program could not be started
    kExited,      // the program ended by itself; exit_code holds its status
    kSignaled,    // the program was ended by a signal it did not cause us to send
    kTimedOut,    // the time ran out; the process group was killed and reaped
    kWaitFailed,  // waiting for the program failed; it was killed and reaped
  };
  Outcome outcome = Outcome::kNotStarted;
  int exit_code = 0;  // kExited: 0..255 (POSIX), the full exit code (Windows)
  int signal = 0;     // kSignaled: the signal's number
  int error = 0;      // kNotStarted, kWaitFailed: the errno value (Windows: the
                      // system error code)
};

// Starts the command line (see above) and waits for it at most timeout_ms
// milliseconds (a negative limit waits without end).  Standard output and
// error of the caller are flushed first so the child's output follows what was
// written before.
ChildStatus RunChild(std::string_view command_line, int timeout_ms);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_PROCESS_H_
