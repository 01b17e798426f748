#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

extern char** environ;

namespace kelvara::testing {

namespace {

namespace fs = std::filesystem;

// The programs of this build that have a Windows twin.
bool HasWindowsTwin(const std::string& program) {
  return program == KELVARA_BIN || program == KELVARA_INI_BIN || program == KELVARA_FAULTY_BIN;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

std::string WindowsBuildUnderTest() {
  const char* dir = std::getenv("KELVARA_TEST_WINDOWS");
  return dir ? dir : "";
}

std::string TextModeFile(const std::string& bytes) {
  return WindowsBuildUnderTest().empty() ? bytes : WithoutCarriageReturns(bytes);
}

int ExitFor(int result) {
  if (!WindowsBuildUnderTest().empty()) return result;
  int status = result & 0xFF;
  return result != 0 && status == 0 ? 255 : status;
}

std::string ResultLine(int result) {
  if (!WindowsBuildUnderTest().empty() || (result >= 0 && result <= 255)) return "";
  return "Ergebnis: " + std::to_string(result) + "\n";
}

ProcessResult RunProcess(const std::vector<std::string>& argv_in, const std::string& cwd,
                         const std::vector<std::string>& env) {
  std::string windows = WindowsBuildUnderTest();
  if (!windows.empty() && !argv_in.empty() && HasWindowsTwin(argv_in[0])) {
    // wine-run.sh kelvara-exitcode.exe CODE-FILE PROGRAM.exe ARGS...
    char code_file[] = "/tmp/kelvara-exitcode-XXXXXX";
    int fd = mkstemp(code_file);
    if (fd < 0) return ProcessResult{};
    close(fd);
    std::vector<std::string> argv{std::string(KELVARA_SOURCE_DIR) + "/scripts/wine-run.sh",
                                  windows + "/kelvara-exitcode.exe", code_file,
                                  windows + "/" + fs::path(argv_in[0]).filename().string() +
                                      ".exe"};
    argv.insert(argv.end(), argv_in.begin() + 1, argv_in.end());
    ProcessResult result = RunProcess(argv, cwd, env);
    std::ifstream code(code_file);
    result.exited = static_cast<bool>(code >> result.exit_status);
    if (!result.exited) result.exit_status = -1;
    fs::remove(code_file);
    result.out = WithoutCarriageReturns(result.out);
    result.err = WithoutCarriageReturns(result.err);
    return result;
  }
  const std::vector<std::string>& argv = argv_in;
  ProcessResult result;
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
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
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
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kelvara::testing
