// Stop signals: SIGINT, SIGTERM and SIGHUP ask a run to stop.
//
// The handlers only record the first signal's number in an async-signal-safe
// flag and write one byte into a pipe of their own (the self-pipe), nothing
// else.  The run reads the flag: every wait of the program (socket waits,
// the wait for the archiver) also watches the pipe's read end, so a signal
// ends the wait at once, and the code above decides how the run ends.  The
// pipe is never drained: once a signal came, every later wait returns at once
// too.  Handlers use SA_RESTART, so other system calls go on undisturbed.
//
// A process that never installs the handlers (tools, tests) keeps the
// default dispositions: StopSignal() stays 0 and StopDescriptor() is -1,
// which poll() ignores.
#ifndef KELVARA_PLATFORM_STOP_H_
#define KELVARA_PLATFORM_STOP_H_

namespace kelvara {

// Installs the handlers (once per process; a second call does nothing).
// False when the pipe or a handler could not be set up.
[[nodiscard]] bool InstallStopHandlers();

// The number of the first stop signal received; 0 while none came.
int StopSignal();

// A descriptor that turns readable once a stop signal came, for poll(); -1
// when the handlers are not installed.
int StopDescriptor();

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_STOP_H_
