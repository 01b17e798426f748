/*
 * Starts a program on a new pseudo-terminal and collects what it writes. The constructor sets the
 * terminal to pass output unchanged at a fixed size, makes pipes for the streams not on the
 * terminal, and spawns the program in a new session whose controlling terminal is the slave side.
 * Pump is the one reader: each call polls the master and the pipe read ends once and appends what
 * arrived to tty_, result_.out or result_.err. WaitForText and Finish loop over Pump against a
 * deadline. Finish reaps the child, so Running means something only before it.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kelvara::testing {

namespace {

// Milliseconds of the monotonic clock, so deadlines do not move when the wall clock is changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::vector<std::string>& env, bool stdout_on_tty,
                       bool stderr_on_tty) {
  // Returning here leaves pid_ and every descriptor at -1, so started() is false and Pump finds
  // nothing to read.
  if (StartsWindowsTwin(argv)) return;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  // Copied at once, since ptsname returns a static buffer that a later call overwrites.
  std::string slave_name = ptsname(master_);
  // The parent opens the slave too, to set its modes and size before the child runs; O_NOCTTY
  // keeps the test from taking it as its own controlling terminal.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  termios tio{};
  tcgetattr(slave, &tio);
  // Without OPOST, LF reaches tty_ as it was written, not as CR LF.
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ECHO, typed keys do not show up in tty_; without ICANON, they reach the program at
  // once instead of line by line.
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  tio.c_lflag |= ISIG;
  tcsetattr(slave, TCSANOW, &tio);
  winsize ws{};
  ws.ws_col = kColumns;
  ws.ws_row = kRows;
  // The program reads this size back through TIOCGWINSZ.
  ioctl(slave, TIOCSWINSZ, &ws);

  // A stream that goes to the terminal gets no pipe, so its ends stay -1 and Pump skips it.
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (!stdout_on_tty && pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (!stderr_on_tty && pipe2(err_pipe, O_CLOEXEC) != 0) return;

  std::vector<std::string> env_strings = EnvironmentWith(env);
  std::vector<char*> envp = NullTerminated(env_strings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = NullTerminated(args);

  // A session of its own, in which opening the terminal makes it the
  // controlling one (the new session is made before the file actions run).
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, 0, slave_name.c_str(), O_RDWR, 0);
  // Standard output and error copy descriptor 0 when they go to the terminal, else they take the
  // pipe write ends; the O_CLOEXEC originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, stdout_on_tty ? 0 : out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_on_tty ? 0 : err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its slave and pipe write ends, so once the child's side closes, the master
  // read fails with EIO and the pipes give end of file, and Pump sees the end.
  close(slave);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  if (rc == 0) pid_ = pid;
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    // The child leads its own session and group, so -pid_ also reaches what it started; the second
    // kill targets the child by itself.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    // Retried only on EINTR, so the child is reaped before the object goes.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {master_, out_, err_})
    if (fd >= 0) close(fd);
}

bool PtyProcess::Pump(int timeout_ms) {
  int* fds[3] = {&master_, &out_, &err_};
  std::string* sinks[3] = {&tty_, &result_.out, &result_.err};
  pollfd polled[3];
  int count = 0;
  // which[k] maps the k-th polled entry back to its index in fds and sinks, since closed
  // descriptors are left out.
  int which[3];
  for (int i = 0; i < 3; ++i) {
    if (*fds[i] < 0) continue;
    polled[count] = pollfd{*fds[i], POLLIN, 0};
    which[count++] = i;
  }
  if (count == 0) return false;
  // A timeout and a poll error both return true, so the caller rechecks its own deadline.
  if (poll(polled, static_cast<nfds_t>(count), timeout_ms) <= 0) return true;
  char buffer[65536];
  for (int k = 0; k < count; ++k) {
    if (polled[k].revents == 0) continue;
    int i = which[k];
    // One read per ready descriptor per call; more pending data waits for the next Pump.
    ssize_t n = read(*fds[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of a pipe, or EIO once nothing holds the terminal open.
      close(*fds[i]);
      *fds[i] = -1;
    }
  }
  return true;
}

bool PtyProcess::WaitForText(const std::string& sink, const std::string& text, int timeout_ms) {
  // Example: a timeout of 5000 sets the deadline 5 s ahead; each Pump waits only for the time
  // still left.
  int64_t deadline = NowMs() + timeout_ms;
  while (sink.find(text) == std::string::npos) {
    int64_t left = deadline - NowMs();
    if (left <= 0 || !Pump(static_cast<int>(left))) return sink.find(text) != std::string::npos;
  }
  return true;
}

bool PtyProcess::WaitForTty(const std::string& text, int timeout_ms) {
  return WaitForText(tty_, text, timeout_ms);
}

bool PtyProcess::WaitForOutput(const std::string& text, int timeout_ms) {
  return WaitForText(result_.out, text, timeout_ms);
}

bool PtyProcess::Running() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT: an ended program stays to be reaped by Finish.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

void PtyProcess::Type(const std::string& keys) {
  // The bytes become the terminal's input, so the program reads them; with ISIG the interrupt
  // character becomes SIGINT instead.
  if (master_ >= 0) (void)!write(master_, keys.data(), keys.size());
}

ProcessResult PtyProcess::Finish(int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  bool killed = false;
  for (;;) {
    int64_t left = deadline - NowMs();
    // At the first deadline the group is killed and a 2 s grace deadline replaces it, so the
    // outputs can still drain while the processes die.
    if (left <= 0 && !killed && pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      killed = true;
      deadline = NowMs() + 2000;
      continue;
    }
    if (left <= 0) break;
    // Pump returns false once every output is closed, the usual end for a program that exits by
    // itself.
    if (!Pump(static_cast<int>(left))) break;
  }
  if (pid_ > 0) {
    // Its outputs are closed; it ends a moment later (or is made to).
    int status = 0;
    pid_t r;
    // Reaping gets 2 s after a kill, otherwise the rest of the deadline but at least 1 s: with 300
    // ms left it gets 1000 ms.
    int64_t reap_deadline = NowMs() + (killed ? 2000 : std::max<int64_t>(deadline - NowMs(), 1000));
    while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < reap_deadline) usleep(5000);
    // If the child is still unreaped, it is killed and waited for without a limit.
    if (r == 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    result_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With pid_ at -1, a later Finish returns the same result_ and the destructor kills nothing.
    pid_ = -1;
  }
  return result_;
}

}  // namespace kelvara::testing
