#include "platform/stop.h"

#include <windows.h>

#include <atomic>

#include "platform/win/stop_event.h"

namespace kelvara {

namespace {

// Signal numbers the events are recorded as (see platform/stop.h).
constexpr int kInterrupt = 2;  // Ctrl+C, SIGINT
constexpr int kBreak = 21;     // Ctrl+Break, SIGBREAK of the C runtime
constexpr int kHangUp = 1;     // console closed, log-off, shut-down, SIGHUP

// The only state at namespace scope: the system's handler thread can reach
// nothing else.  The event is created before the handler is installed and
// never changes afterwards.
std::atomic<int> g_stop_signal{0};
std::atomic<HANDLE> g_stop_event{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT: signal = kInterrupt; break;
    case CTRL_BREAK_EVENT: signal = kBreak; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kHangUp; break;
    default: return FALSE;
  }
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal);
  SetEvent(g_stop_event.load());
  // The system ends the process as soon as a close handler returns: let the
  // run's clean-up end it instead.
  if (signal == kHangUp) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

bool InstallStopHandlers() {
  if (g_stop_event.load()) return true;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return false;
  g_stop_event.store(event);
  // A program started with Ctrl+C switched off (a new process group)
  // takes it again, as sigaction replaces an ignored signal on POSIX.
  (void)SetConsoleCtrlHandler(nullptr, FALSE);  // without a console there is nothing to switch
  return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

int StopSignal() { return g_stop_signal.load(); }

// Console events reach the handler's own thread, never another.
void StartWithoutStopSignals(const std::function<void()>& start) { start(); }

HANDLE win::StopEvent() { return g_stop_event.load(); }

}  // namespace kelvara
