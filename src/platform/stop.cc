#include "platform/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace kelvara {

namespace {

// The only state of the program at namespace scope: a signal handler can
// reach nothing else.  The pipe is set up before any handler is installed
// and never changes afterwards.
volatile sig_atomic_t g_stop_signal = 0;
int g_stop_pipe[2] = {-1, -1};

void OnStopSignal(int signal) {
  const int saved = errno;
  if (g_stop_signal == 0) g_stop_signal = signal;
  const char byte = 1;
  // Non-blocking: when the pipe is full, it is readable already.
  ssize_t written = ::write(g_stop_pipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

}  // namespace

bool InstallStopHandlers() {
  if (g_stop_pipe[0] >= 0) return true;
  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
    return false;
  }
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool ok = true;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    if (::sigaction(signal, &action, nullptr) != 0) ok = false;
  return ok;
}

int StopSignal() { return g_stop_signal; }

void StartWithoutStopSignals(const std::function<void()>& start) {
  sigset_t set;
  sigset_t saved;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  const bool blocked = ::pthread_sigmask(SIG_BLOCK, &set, &saved) == 0;
  start();
  if (blocked) (void)::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

int StopDescriptor() { return g_stop_pipe[0]; }

}  // namespace kelvara
