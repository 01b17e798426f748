/*
 * Starts the test programs as child processes and collects their output and exit status. A program
 * runs either directly through posix_spawn or, when a Windows build is under test and the program
 * has a Windows twin, through a Wine launcher that writes the exit code to a file. RunProcess
 * waits for the program to finish, reading stdout and stderr through pipes. ChildProcess runs it
 * in the background with its output sent to files in a temporary directory of its own, and Wait
 * polls for the end. Both lay the caller's variables over this process's environment, and
 * TakeFailureLine moves the last "kelvara: " error line of stderr into a field of its own.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

// The POSIX global holding this process's environment, which EnvironmentWith reads as the base.
extern char** environ;

namespace kelvara::testing {

namespace {

namespace fs = std::filesystem;

// The programs of this build that have a Windows twin (by name: the unit
// support does not know where the programs are built).
bool HasWindowsTwin(const std::string& program) {
  // Only the file name counts, so a program given with any directory, such as "bin/kelvara", still
  // matches.
  const std::string name = fs::path(program).filename().string();
  return name == "kelvara" || name == "kelvara-ini" || name == "kelvara-faulty";
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The command that starts argv's program as its Windows twin under Wine:
// wine-run.sh kelvara-exitcode.exe CODE-FILE PROGRAM.exe ARGS...
std::vector<std::string> WindowsCommand(const std::vector<std::string>& argv,
                                        const std::string& code_file) {
  const std::string windows = WindowsBuildUnderTest();
  std::vector<std::string> command{std::string(KELVARA_SOURCE_DIR) + "/scripts/wine-run.sh",
                                   windows + "/kelvara-exitcode.exe", code_file,
                                   windows + "/" + fs::path(argv[0]).filename().string() +
                                       ".exe"};
  // argv[0] has become the .exe path after the launcher and the code file; the remaining arguments
  // follow unchanged, which needs a non-empty argv.
  command.insert(command.end(), argv.begin() + 1, argv.end());
  return command;
}

// The full exit code the launcher wrote; false when it wrote none.
bool ReadExitCode(const std::string& code_file, int& exit_status) {
  std::ifstream code(code_file);
  // An empty or unreadable code file leaves exit_status at -1 and reports that no exit was
  // recorded.
  if (code >> exit_status) return true;
  exit_status = -1;
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

bool StartsWindowsTwin(const std::vector<std::string>& argv) {
  // An empty WindowsBuildUnderTest means no Windows build is under test, so every program then
  // starts natively.
  return !WindowsBuildUnderTest().empty() && !argv.empty() && HasWindowsTwin(argv[0]);
}

// Builds the child's environment: inherited variables first, then the given ones, so a given
// NAME=value replaces the inherited NAME (the last one wins among duplicates); entries without '='
// are dropped, and the map sorts the result by name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    size_t eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s;
  }
  for (const std::string& s : env) {
    size_t eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s;
  }
  std::vector<std::string> env_strings;
  for (auto& [k, v] : vars) env_strings.push_back(v);
  return env_strings;
}

void TakeFailureLine(ProcessResult& r) {
  // The lines with their ends; the last failure line goes.
  std::vector<std::string> lines;
  // Each piece keeps its newline, so the lines left over can be joined back into stderr unchanged.
  for (size_t at = 0; at < r.err.size();) {
    size_t end = r.err.find('\n', at);
    end = end == std::string::npos ? r.err.size() : end + 1;
    lines.push_back(r.err.substr(at, end - at));
    at = end;
  }
  // Walks from the last line back, so only the last error line is taken, and lines starting
  // "kelvara: warning: " are never taken; with no match, err and failure stay as they were.
  for (size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    if (!line.starts_with("kelvara: ") || line.starts_with("kelvara: warning: ")) continue;
    r.failure = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    r.err.clear();
    for (const std::string& rest : lines) r.err += rest;
    return;
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env) {
  if (StartsWindowsTwin(argv)) {
    // Only the file's name is used: the launcher writes the program's exit code into it, and the
    // descriptor is closed at once.
    char code_file[] = "/tmp/kelvara-exitcode-XXXXXX";
    int fd = mkstemp(code_file);
    if (fd < 0) return ProcessResult{};
    close(fd);
    ProcessResult result;
    // Now and then Wine does not start the launcher at all: no exit code, not
    // a byte of output, after some 60 ms (seen twice in about 1,900 starts
    // over four full Windows stages); or the launcher's own start of the
    // program fails inside Wine (CreateProcessW, error 1359, seen once on a
    // loaded machine).  Nothing ran then, so the start is tried again; a
    // program that ran leaves its code (the launcher writes it).
    constexpr std::string_view kLauncherFailed = "kelvara-exitcode: cannot start the program";
    for (int attempt = 1; attempt <= 3; ++attempt) {
      result = RunProcess(WindowsCommand(argv, code_file), cwd, env);
      result.exited = ReadExitCode(code_file, result.exit_status);
      // A run counts as never started only with no exit code, no stdout, and stderr that is empty
      // or starts with the launcher's start failure; anything else is kept after the first try.
      const bool nothing_ran =
          !result.exited && result.out.empty() &&
          (result.err.empty() || result.err.starts_with(kLauncherFailed));
      if (!nothing_ran) break;
      std::fprintf(stderr, "[the Windows launcher did not start the program (attempt %d)]\n",
                   attempt);
    }
    fs::remove(code_file);
    result.out = WithoutCarriageReturns(result.out);
    result.err = WithoutCarriageReturns(result.err);
    return result;
  }
  ProcessResult result;
  std::vector<std::string> env_strings = EnvironmentWith(env);
  std::vector<char*> envp = NullTerminated(env_strings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = NullTerminated(args);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except for the copies placed on descriptors 1
  // and 2.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Stdin comes from /dev/null, so a program that reads input gets end of file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write ends, or read would never see end of file and the loop below
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  // Both pipes are drained in one poll loop, so a child filling the stderr pipe cannot block while
  // only stdout is being read.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports exited false and exit status -1.
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

// Counts the processes of a group that have not become zombies, read from /proc/<pid>/stat.
int LiveProcessesInGroup(pid_t group) {
  int live = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadAll((e.path() / "stat").string());
    // The command name in stat may hold spaces or parentheses, so the fields (state, parent,
    // group) are read after the last ')'.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') ++live;
  }
  return live;
}

// Output goes to files in dir_ rather than pipes, so the child never blocks while nobody reads; if
// posix_spawn fails, pid_ is not set.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelvara-child-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::vector<std::string> env_strings = EnvironmentWith(env);
  std::vector<char*> envp = NullTerminated(env_strings);
  windows_ = StartsWindowsTwin(argv);
  std::vector<std::string> args = windows_ ? WindowsCommand(argv, dir_ + "/code") : argv;
  std::vector<char*> argp = NullTerminated(args);
  const std::string out = dir_ + "/out", err = dir_ + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Under Wine the program is a process of its own beside the launcher, in
  // the launcher's process group: a group of its own makes both reachable.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (windows_) {
    // Group 0 makes the child's pid its group id, so -pid_ reaches both the launcher and the
    // program under Wine.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // A child that Wait has not seen end is killed and reaped, so none outlives the object.
  if (!result_ && pid_ > 0) {
    kill(windows_ ? -pid_ : pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the directory cannot be
  // removed.
  std::filesystem::remove_all(dir_, ec);
}

void ChildProcess::Signal(int signal) const {
  if (!result_ && pid_ > 0) kill(windows_ ? -pid_ : pid_, signal);
}

// Polls waitpid without blocking every 2 ms; a negative timeout waits without limit, and once a
// result exists it is returned on every later call.
std::optional<ProcessResult> ChildProcess::Wait(int timeout_ms) {
  if (result_ || pid_ <= 0) return result_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ProcessResult result;
      result.exited = WIFEXITED(status);
      result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
      result.out = ReadAll(dir_ + "/out");
      result.err = ReadAll(dir_ + "/err");
      if (windows_) {
        // Under Wine, waitpid reports the launcher, so the program's real exit code comes from the
        // code file instead.
        result.exited = ReadExitCode(dir_ + "/code", result.exit_status);
        result.out = WithoutCarriageReturns(result.out);
        result.err = WithoutCarriageReturns(result.err);
      }
      result_ = result;
      return result_;
    }
    // A waitpid error other than EINTR gives nullopt with no result stored.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kelvara::testing
