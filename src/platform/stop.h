// Stop signals: a request from outside to stop the run.
//
// POSIX: SIGINT, SIGTERM and SIGHUP.  The handlers only record the first
// signal's number in an async-signal-safe flag and write one byte into a
// pipe of their own (the self-pipe), nothing else.  Handlers use SA_RESTART,
// so other system calls go on undisturbed.
//
// Windows: Ctrl+C, Ctrl+Break and the console's close (also log-off and
// shut-down), through SetConsoleCtrlHandler.  The system runs the handler on
// a thread of its own; it records the event as a signal number (Ctrl+C 2 as
// SIGINT, Ctrl+Break 21 as the C runtime's SIGBREAK, a close 1 as SIGHUP)
// and sets an event object.  For a close the system ends the process as
// soon as the handler returns, so the handler does not return: the run's
// clean-up ends the process (or the system does, after its grace period).
//
// The run reads the flag: every wait of the program (socket waits, the wait
// for the archiver) also watches the pipe or the event, so a stop ends the
// wait at once, and the code above decides how the run ends.  Once a stop
// came, every later wait returns at once too.
//
// A process that never installs the handlers (tools, tests) keeps the
// default behaviour: StopSignal() stays 0.
#ifndef KELVARA_PLATFORM_STOP_H_
#define KELVARA_PLATFORM_STOP_H_

#include <functional>

namespace kelvara {

// Installs the handlers (once per process; a second call does nothing).
// False when the pipe (event) or a handler could not be set up.
[[nodiscard]] bool InstallStopHandlers();

// The number of the first stop signal received; 0 while none came.
int StopSignal();

// Calls `start`, which starts a thread of the program's own (the database's
// driver thread), with the stop signals blocked in the calling thread, so
// the new thread begins with them blocked and keeps them so: they are never
// delivered to it and reach the run's thread (or, in a process that reads
// them from a signalfd, stay pending there instead of ending the process).
// The calling thread's mask is restored afterwards.  Windows: only calls
// `start`.
void StartWithoutStopSignals(const std::function<void()>& start);

#ifndef _WIN32
// A descriptor that turns readable once a stop signal came, for poll(); -1
// when the handlers are not installed.  (Windows: see platform/win/stop_event.h.)
int StopDescriptor();
#endif

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_STOP_H_
