// Stop requests from outside (SIGINT from Ctrl+C, SIGTERM, SIGHUP) as events
// to wait for, instead of asynchronous handlers: while a SignalWatch lives,
// the three signals are blocked and kept in a descriptor (signalfd) that
// turns readable when one arrives.  Children started meanwhile through
// ChildProcess or RunChild begin with an empty signal mask, so they still
// get these signals as usual.  For a single-threaded tool's main loop.
#ifndef KELVARA_PLATFORM_SIGNAL_WATCH_H_
#define KELVARA_PLATFORM_SIGNAL_WATCH_H_

#include <signal.h>

namespace kelvara {

class SignalWatch {
 public:
  SignalWatch();
  // Unblocks the signals again; one still pending is then delivered.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The descriptor to wait on; -1 when it could not be set up (the signals
  // then keep their default action).
  int fd() const { return fd_; }
  // The number of a signal that arrived, 0 when none is pending.
  int Take();

 private:
  int fd_ = -1;
  sigset_t previous_mask_{};
};

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_SIGNAL_WATCH_H_
