#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/path.h"
#include "platform/spawn.h"
#include "platform/stop.h"

namespace kelvara {

namespace {

using Clock = std::chrono::steady_clock;

pid_t WaitFor(pid_t pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Kills the child's process group (and the child itself, should it have left
// the group) and reaps the child and every other process of the group: this
// process is their subreaper (see RunChild), so they became its children when
// their parents ended.  Once this returns, no process of the group is left to
// go on writing files.
void KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  WaitFor(pid, status);
  for (;;) {
    pid_t r = ::waitpid(-pid, &status, 0);
    if (r > 0 || (r < 0 && errno == EINTR)) continue;
    break;  // ECHILD: none of the group is left
  }
}

constexpr int kEnded = 1;
constexpr int kTimeUp = 0;
constexpr int kFailed = -1;
constexpr int kStopSignal = 2;

// Waits until the child has ended, the limit has passed or a stop signal
// came.  Returns kEnded, kTimeUp, kStopSignal or kFailed (errno set).
int WaitForEnd(pid_t pid, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto remaining_ms = [&]() -> int {
    if (timeout_ms < 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      pollfd p[2] = {{pidfd, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
      int r = ::poll(p, 2, remaining_ms());
      int result = kFailed;
      if (r > 0) {
        result = (p[1].revents & POLLIN) ? kStopSignal : kEnded;
      } else if (r == 0) {
        result = kTimeUp;
      } else if (errno == EINTR) {
        if (StopSignal() == 0) continue;
        result = kStopSignal;
      }
      int saved = errno;
      ::close(pidfd);
      errno = saved;
      return result;
    }
  }
  // No pidfd support in the kernel: look every 10 ms.  The child is not
  // reaped before we say so, so its pid cannot be taken by another process.
  for (;;) {
    if (StopSignal() != 0) return kStopSignal;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return kFailed;
    }
    if (info.si_pid == pid) return kEnded;
    int left = remaining_ms();
    if (left == 0) return kTimeUp;
    int step = left < 0 || left > 10 ? 10 : left;
    timespec ts{0, static_cast<long>(step) * 1000000L};
    ::nanosleep(&ts, nullptr);
  }
}

}  // namespace

ChildStatus RunChild(const std::vector<std::string>& arguments, int timeout_ms) {
  ChildStatus st;
  if (arguments.empty() || arguments[0].empty()) {
    st.error = ENOENT;
    return st;
  }
  if (StopSignal() != 0) {
    st.outcome = ChildStatus::Outcome::kStopped;
    return st;
  }
  // Processes the child leaves behind when it ends become this process's
  // children, so that a kill of the group can wait until all of them are gone.
  (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<std::string> args = arguments;
  args[0] = ResolveCase(args[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child dies with this process, also when this process is killed
  // (SIGKILL): an archiver must not write its package after the run is over.
  pid_t pid = 0;
  int rc = SpawnInOwnGroup(argv.data(), nullptr, nullptr, SIGKILL, &pid);
  if (rc != 0) {
    st.error = rc;
    return st;
  }

  int waited = WaitForEnd(pid, timeout_ms);
  if (waited == kTimeUp || waited == kStopSignal) {
    KillAndReap(pid);
    st.outcome = waited == kTimeUp ? ChildStatus::Outcome::kTimedOut
                                   : ChildStatus::Outcome::kStopped;
    return st;
  }
  if (waited == kFailed) {
    st.error = errno;
    KillAndReap(pid);
    st.outcome = ChildStatus::Outcome::kWaitFailed;
    return st;
  }
  int status = 0;
  if (WaitFor(pid, status) < 0) {
    st.error = errno;
    st.outcome = ChildStatus::Outcome::kWaitFailed;
    return st;
  }
  if (WIFEXITED(status)) {
    st.outcome = ChildStatus::Outcome::kExited;
    st.exit_code = WEXITSTATUS(status);
  } else {
    st.outcome = ChildStatus::Outcome::kSignaled;
    st.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return st;
}

}  // namespace kelvara
