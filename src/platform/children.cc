/*
 * Starts, watches, signals and reaps child processes, and offers a few path helpers. Start builds
 * the argument and environment arrays in the parent and spawns through SpawnInOwnGroup. It then
 * opens a pidfd the owner can wait on together with other descriptors through WaitReadable.
 * TryReap collects the status without blocking and sets pid_ and end_fd_ back to -1, the state
 * that running() and the destructor test. FindOnPath walks PATH and checks each candidate with
 * IsExecutableFile.
 */
#include "platform/children.h"

#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kelvara {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
    int status = 0;
    // Retried on EINTR so the killed child is reaped and not left as a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (end_fd_ >= 0) ::close(end_fd_);
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::string& stdout_path,
                        const std::string& stderr_path,
                        const std::vector<std::string>& variables) {
  // Refusing a second Start while a child runs keeps one object tracking one pid.
  if (pid_ > 0 || argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // The caller's environment with the given variables set; built here, as
  // the child may not allocate between fork and exec.
  std::vector<std::string> environment = variables;
  // Inherited entries whose name matches one in `variables` are dropped. For example, with
  // {"LANG=C"} an inherited LANG=de_DE is skipped and LANG=C stays at the front.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
      return std::string_view(v).substr(0, v.find('=')) == name;
    });
    if (!replaced) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = SpawnInOwnGroup(argp.data(), stdout_path.c_str(), stderr_path.c_str(), SIGTERM, &pid,
                           variables.empty() ? nullptr : envp.data());
  if (rc != 0) return rc;
  pid_ = pid;
  // Without pidfd support the owner polls TryReap instead.
  end_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Close-on-exec keeps later children from inheriting this descriptor.
  if (end_fd_ >= 0) ::fcntl(end_fd_, F_SETFD, FD_CLOEXEC);
  return 0;
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::Kill() const {
  // The negative pid reaches the child's whole process group; the second call also reaches the
  // child if it left that group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

bool ChildProcess::TryReap(ChildEnd& end) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // 0 means the child is still running; nothing is reset.
  if (r == 0) return false;
  end = ChildEnd{};
  if (r > 0 && WIFEXITED(status)) {
    end.exit_code = WEXITSTATUS(status);
  } else if (r > 0 && WIFSIGNALED(status)) {
    end.signaled = true;
    end.signal = WTERMSIG(status);
  } else {
    // The child is gone without a status we can read (it was reaped
    // elsewhere): report it as killed.
    end.signaled = true;
    end.signal = SIGKILL;
  }
  pid_ = -1;
  if (end_fd_ >= 0) ::close(end_fd_);
  end_fd_ = -1;
  return true;
}

std::vector<size_t> WaitReadable(const std::vector<int>& fds, int timeout_ms) {
  std::vector<pollfd> polled;
  std::vector<size_t> index;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    polled.push_back(pollfd{fds[i], POLLIN, 0});
    index.push_back(i);
  }
  std::vector<size_t> ready;
  int r = ::poll(polled.data(), polled.size(), timeout_ms);
  // On time-out or a poll error no index is reported.
  if (r <= 0) return ready;
  for (size_t k = 0; k < polled.size(); ++k)
    if (polled[k].revents != 0) ready.push_back(index[k]);
  return ready;
}

std::string WorkingDirectory() {
  std::string path(4096, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return "";
  // Trims the buffer to the C-string length getcwd wrote.
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
}

std::string OwnExecutablePath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the whole buffer may be truncated, so it counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  return path;
}

}  // namespace kelvara

namespace kelvara {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string_view folders = path;
  for (;;) {
    size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // An empty entry means the working directory. For example, PATH "/bin::/usr/bin" tries
    // "/bin/x", "./x", then "/usr/bin/x".
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace kelvara
