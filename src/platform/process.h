// Child processes: the stand-in for starting a program and waiting for it
// with a time limit.
//
// The child gets an argument vector, one argument per element, never a
// command-line text built by the caller, so no text that ends up in an
// argument can become a shell command or a further argument.
//
// On POSIX it is started directly (fork and exec), never through a shell.
// The program path argv[0] is written the Windows way and resolved as every
// other file access (platform/path.h): "\" becomes "/" and, when the exact
// name does not exist and exactly one case-insensitive match exists in its
// directory, the last component is replaced by that match.  It is resolved
// relative to the working directory ("..\zip.exe" starts ../zip.exe).  The
// further arguments reach the child exactly as given; a caller that passes
// paths resolves them itself.
//
// On Windows the vector becomes a command line by the quoting rules of the
// C runtime (QuoteCommandLine), which the child splits back into the same
// arguments; the program is argv[0] itself, relative to the working
// directory, matched without case by the system.  It runs in a job object
// that kills every process in it when the job's handle closes.
//
// The child
//  - runs in the caller's working directory with the caller's environment,
//  - runs in a process group (POSIX) or job object (Windows) of its own, so
//    that ending it (time-out, stop signal) also ends whatever it started,
//  - shares standard output and standard error with the caller, reads standard
//    input from the null device, and inherits no other file or handle,
//  - on POSIX, starts with default signal dispositions and an empty signal
//    mask.
//
// On POSIX the calling process becomes the subreaper of its children's
// descendants (PR_SET_CHILD_SUBREAPER), so that it can wait for every process
// of a killed group.  The child gets SIGKILL from the kernel when the calling
// process ends, whatever ends it (platform/spawn.h), so it never outlives the
// run, as the job object sees to on Windows.
#ifndef KELVARA_PLATFORM_PROCESS_H_
#define KELVARA_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace kelvara {

// The command line that the Windows C runtime splits back into `args`:
// args[0], the program, is taken up to the first blank, so it is quoted when
// it holds a blank or tab (it must hold no double quote); every further
// argument without blank, tab or double quote stays as it is; the others are
// quoted, with the backslashes before a quote (and before the closing quote)
// doubled and each quote escaped.
std::string QuoteCommandLine(const std::vector<std::string>& args);

struct ChildStatus {
  enum class Outcome {
    kNotStarted,  // no program given, or the program could not be started
    kExited,      // the program ended by itself; exit_code holds its status
    kSignaled,    // the program was ended by a signal it did not cause us to send
    kTimedOut,    // the time ran out; the process group was killed and reaped
    kWaitFailed,  // waiting for the program failed; it was killed and reaped
    kStopped,     // a stop signal came (platform/stop.h): the process group was
                  // killed and is gone, or the program was never started
  };
  Outcome outcome = Outcome::kNotStarted;
  int exit_code = 0;  // kExited: 0..255 (POSIX), the full exit code (Windows)
  int signal = 0;     // kSignaled: the signal's number
  int error = 0;      // kNotStarted, kWaitFailed: the errno value (Windows: the
                      // system error code)
};

// Starts argv[0] with the arguments argv (see above) and waits for it at most
// timeout_ms milliseconds (a negative limit waits without end).  Standard
// output and error of the caller are flushed first so the child's output
// follows what was written before.  When the process group is killed (time-out,
// stop signal, failed wait), every process of it has ended before this
// returns.
ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_PROCESS_H_
