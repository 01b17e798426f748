#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace kelvara {

namespace {

// Puts `path` (opened with `flags`) on descriptor `target`; false on failure.
bool OpenOnto(const char* path, int flags, int target) {
  int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  bool ok = ::dup2(fd, target) == target;
  ::close(fd);
  return ok;
}

// Closes every descriptor from 3 on but `keep`.
void CloseOthers(int keep) {
  bool closed = (keep == 3 || ::close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
                ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0;
  if (closed) return;
  // A kernel without close_range: one by one, up to the descriptor limit.
  rlimit limit{};
  int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                 ? static_cast<int>(limit.rlim_cur)
                 : 65536;
  for (int fd = 3; fd < last; ++fd)
    if (fd != keep) ::close(fd);
}

// The child between fork and exec: only calls that are safe after a fork of
// a process that may have threads (no allocation, no locks).  Signals are
// blocked on entry.  Reports the errno value of a failure on `report` and
// exits with 127; on success exec closes `report` (close-on-exec).
[[noreturn]] void BecomeChild(char* const argv[], const char* stdout_path,
                              const char* stderr_path, int parent_death_signal, pid_t parent,
                              int report, char* const envp[]) {
  auto fail = [report]() {
    int error = errno;
    ssize_t n;
    do {
      n = ::write(report, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::_exit(127);
  };
  // The report pipe must stay clear of the three standard descriptors.
  if (report < 3) {
    int moved = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) ::_exit(127);
    report = moved;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &default_action, nullptr);
  if (::setpgid(0, 0) != 0) fail();
  if (parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, parent_death_signal) != 0) fail();
    // The parent may have died before the setting was made: then nothing
    // would ever send the signal, so the child does not start at all.
    if (::getppid() != parent) ::_exit(127);
  }
  if (!OpenOnto("/dev/null", O_RDONLY, 0)) fail();
  if (stdout_path && !OpenOnto(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 1)) fail();
  if (stderr_path && !OpenOnto(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 2)) fail();
  CloseOthers(report);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(argv[0], argv, envp != nullptr ? envp : environ);
  fail();
  ::_exit(127);  // fail() does not return; said again for the compiler
}

}  // namespace

int SpawnInOwnGroup(char* const argv[], const char* stdout_path, const char* stderr_path,
                    int parent_death_signal, pid_t* pid, char* const envp[]) {
  // Tells the parent why the child could not start; end of file: it did.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  std::fflush(stdout);
  std::fflush(stderr);
  // No handler of this process may run in the child before its dispositions
  // are reset (a stop handler would write into this process's own pipe).
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0)
    BecomeChild(argv, stdout_path, stderr_path, parent_death_signal, parent, report[1], envp);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error != 0 ? error : ECHILD;
  }
  *pid = child;
  return 0;
}

}  // namespace kelvara
