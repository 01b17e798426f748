#include "support/termsim.h"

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

extern char** environ;

namespace kelvara::testing {

namespace fs = std::filesystem;

namespace {

// Waits for the child up to `timeout_ms`; its exit status, -1 when it was
// killed by a signal, -2 when it is still running.
int WaitChild(pid_t pid, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

TermSim::TermSim(std::string address, std::vector<std::string> options, int port)
    : address_(std::move(address)), options_(std::move(options)), port_(port) {
  std::string tmpl = (fs::temp_directory_path() / "kelvara-termsim-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

TermSim::~TermSim() {
  Stop();
  if (std::getenv("KELVARA_KEEP_SITES")) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool TermSim::Start() {
  if (pid_ > 0) return true;
  std::error_code ec;
  fs::remove(Path("listening"), ec);
  std::vector<std::string> args{KELVARA_TERMSIM_BIN, "--listen", address_,
                                "--port", std::to_string(port_), "--state", dir_};
  args.insert(args.end(), options_.begin(), options_.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string out = Path("termsim.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;

  for (int waited = 0; waited < 5000; waited += 5) {
    if (Exists("listening")) return true;
    int status = WaitChild(pid_, 0);
    if (status != -2) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stop();
  return false;
}

int TermSim::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  kill(pid_, SIGCONT);  // a simulator held still by a test
  int status = WaitChild(pid_, 5000);
  if (status == -2) {
    kill(pid_, SIGKILL);
    status = WaitChild(pid_, 5000);
  }
  pid_ = -1;
  return status;
}

void TermSim::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int TermSim::WaitExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = WaitChild(pid_, timeout_ms);
  if (status != -2) pid_ = -1;
  return status;
}

void TermSim::PutFile(const std::string& relative, const std::string& content) const {
  fs::path p = Path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TermSim::ReadFile(const std::string& relative) const {
  std::ifstream f(Path(relative), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TermSim::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

std::vector<std::string> TermSim::LogLines(const std::string& prefix) const {
  std::vector<std::string> lines;
  std::istringstream log(Log());
  std::string line;
  while (std::getline(log, line))
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::vector<std::string> TermSim::Commands() const { return LogLines("> "); }

std::vector<std::string> TermSim::Answers() const { return LogLines("< "); }

std::vector<std::string> TermSim::Events() const {
  std::vector<std::string> events = LogLines("[");
  for (std::string& e : events)
    if (!e.empty() && e.back() == ']') e.pop_back();
  return events;
}

int TermSim::Connections(int at_least) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int opened = 0, closed = 0;
    for (const std::string& e : Events()) {
      if (e.compare(0, 5, "open ") == 0) ++opened;
      if (e.compare(0, 6, "close ") == 0) ++closed;
    }
    if ((opened >= at_least && opened == closed) || std::chrono::steady_clock::now() > deadline)
      return opened;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kelvara::testing
