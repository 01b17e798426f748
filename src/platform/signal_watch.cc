/*
 * Turns SIGINT, SIGTERM and SIGHUP into reads: the constructor blocks them and opens a
 * non-blocking signalfd for them, Take reads one arrival, and the destructor closes it and
 * restores the earlier mask.
 */
#include "platform/signal_watch.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace kelvara {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t set = StopSignals();
  // Blocking comes before the signalfd, so an arrival in between stays pending instead of taking
  // its default action; if blocking fails, fd_ stays -1.
  if (::sigprocmask(SIG_BLOCK, &set, &previous_mask_) != 0) return;
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without a descriptor the old mask comes back, so the signals act as before.
  if (fd_ < 0) ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

SignalWatch::~SignalWatch() {
  // With no descriptor the mask was never changed, so there is nothing to restore.
  if (fd_ < 0) return;
  ::close(fd_);
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int SignalWatch::Take() {
  if (fd_ < 0) return 0;
  signalfd_siginfo info{};
  ssize_t n;
  do {
    n = ::read(fd_, &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  // A would-block read or a short read gives 0; each call takes at most one signal.
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace kelvara
