/*
 * Runs a test server as a child process that has its own temporary state directory. Start spawns
 * the program with standard input from /dev/null and both outputs appended to one file in that
 * directory. It then polls the caller's readiness check until the check holds, the child ends, or
 * about 5 s pass. WaitChild is the one wait used by Start, Stop and WaitExit.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test's environment, handed to the server as it is.
extern char** environ;

namespace kelvara::testing {

namespace fs = std::filesystem;

namespace {

// Waits for the child up to `timeout_ms`; its exit status, -1 when it was
// killed by a signal, -2 when it is still running.
int WaitChild(pid_t pid, int timeout_ms) {
  // A timeout of 0 checks once without sleeping, because the deadline has already passed at the
  // first check.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // EINTR retries; any other error, such as the child already being reaped, counts as ended.
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ServerProcess::ServerProcess(const std::string& kind) {
  // mkdtemp replaces the trailing XXXXXX in place, so tmpl then holds the created path.
  std::string tmpl = (fs::temp_directory_path() / ("kelvara-" + kind + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

ServerProcess::~ServerProcess() {
  Stop();
  if (std::getenv("KELVARA_KEEP_SITES")) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool ServerProcess::Start(const std::vector<std::string>& args, const std::string& output_file,
                          const std::function<bool()>& ready) {
  // A server that already runs is left alone, and args and ready go unused.
  if (pid_ > 0) return true;
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  // owned keeps the strings alive and writable for argv until the spawn returns.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string out = Path(output_file);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With O_APPEND, the output of several starts into the same file accumulates instead of
  // replacing what was there.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error shares the one opened descriptor, so both streams interleave in one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;

  // About 1000 checks spaced 5 ms apart; the time spent in ready itself is not counted.
  for (int waited = 0; waited < 5000; waited += 5) {
    if (ready()) return true;
    // WaitChild has already reaped a child that ended, so nothing is left to stop.
    if (WaitChild(pid_, 0) != -2) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stop();
  return false;
}

int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  // A stopped process only acts on the pending SIGTERM once it is continued.
  kill(pid_, SIGCONT);  // a server held still by a test
  int status = WaitChild(pid_, 5000);
  if (status == -2) {
    // If SIGKILL and a second wait of up to 5 s still do not reap it, -2 is returned and pid_ is
    // cleared all the same.
    kill(pid_, SIGKILL);
    status = WaitChild(pid_, 5000);
  }
  pid_ = -1;
  return status;
}

int ServerProcess::WaitExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = WaitChild(pid_, timeout_ms);
  // While it still runs, pid_ stays set so Stop or the destructor can end it.
  if (status != -2) pid_ = -1;
  return status;
}

void ServerProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

std::string ServerProcess::ReadFile(const std::string& relative) const {
  std::ifstream f(Path(relative), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // getline drops each LF, but a CR before it stays in the line.
  while (std::getline(in, line))
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  return lines;
}

}  // namespace kelvara::testing
