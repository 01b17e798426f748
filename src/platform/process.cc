#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/path.h"

extern char** environ;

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
// the group) and reaps the child.
void KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  WaitFor(pid, status);
}

// Waits until the child has ended or the limit has passed.  Returns 1 ended,
// 0 time-out, -1 error (errno set).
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
      pollfd p{pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, remaining_ms());
      if (r > 0) {
        ::close(pidfd);
        return 1;
      }
      if (r == 0) {
        ::close(pidfd);
        return 0;
      }
      if (errno != EINTR) {
        int saved = errno;
        ::close(pidfd);
        errno = saved;
        return -1;
      }
    }
  }
  // No pidfd support in the kernel: look every 10 ms.  The child is not
  // reaped before we say so, so its pid cannot be taken by another process.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (info.si_pid == pid) return 1;
    int left = remaining_ms();
    if (left == 0) return 0;
    int step = left < 0 || left > 10 ? 10 : left;
    timespec ts{0, static_cast<long>(step) * 1000000L};
    ::nanosleep(&ts, nullptr);
  }
}

}  // namespace

ChildStatus RunChild(std::string_view command_line, int timeout_ms) {
  ChildStatus st;
  std::vector<std::string> args = SplitCommandLine(command_line);
  if (args.empty() || args[0].empty()) {
    st.error = ENOENT;
    return st;
  }
  for (std::string& a : args) a = ResolveCase(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    st.error = rc;
    return st;
  }

  int waited = WaitForEnd(pid, timeout_ms);
  if (waited == 0) {
    KillAndReap(pid);
    st.outcome = ChildStatus::Outcome::kTimedOut;
    return st;
  }
  if (waited < 0) {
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
