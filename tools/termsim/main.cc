// kelvara-termsim: a time-recording terminal simulator on TCP, the counterpart
// of the end-to-end tests and the demo.  See UsageText() in options.cc.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "connection.h"
#include "options.h"
#include "state.h"
#include "terminal.h"

namespace {

// Exit codes: 0 stopped or served its connections, 2 usage error, 3 set-up
// failure (state directory, address in use, ...).
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;

// SO_REUSEADDR lets a restarted simulator bind the port while earlier connections linger in
// TIME_WAIT. The inet_pton result is not checked here because ParseOptions has already rejected
// addresses it cannot read. On bind or listen failure the socket is closed and -1 is returned with
// error set.
int OpenListener(const termsim::Options& options, std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options.port));
  inet_pton(AF_INET, options.listen.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    error = "cannot listen on " + options.listen + ":" + std::to_string(options.port) + ": " +
            std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The signals are blocked before signalfd is created, so SIGTERM and SIGINT stay pending for the
// descriptor instead of ending the process. Connections are then served strictly one at a time on
// this thread.
int Run(const termsim::Options& options) {
  // SIGTERM and SIGINT arrive through a descriptor that every wait polls.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int stop_fd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::fprintf(stderr, "kelvara-termsim: signalfd: %s\n", std::strerror(errno));
    return kExitSetup;
  }

  termsim::State state(options.state);
  std::string error;
  if (!state.Prepare(error)) {
    std::fprintf(stderr, "kelvara-termsim: %s\n", error.c_str());
    return kExitSetup;
  }
  int listen_fd = OpenListener(options, error);
  if (listen_fd < 0) {
    std::fprintf(stderr, "kelvara-termsim: %s\n", error.c_str());
    return kExitSetup;
  }
  termsim::Terminal terminal(options, state);
  std::string where = options.listen + ":" + std::to_string(options.port);
  // The 'listening' file is written only once the socket listens, and it is removed again before
  // returning.
  state.WriteFile("listening", where + "\n");
  std::printf("kelvara-termsim listening on %s\n", where.c_str());
  std::fflush(stdout);

  int served = 0;
  bool stopped = false;
  // max_connections 0 means no limit; otherwise the loop ends after the K-th connection has been
  // served.
  while (!stopped && (options.max_connections == 0 || served < options.max_connections)) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A pending stop signal takes precedence over a pending connection.
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again.
    if (fd < 0) continue;
    char peer_text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
    ++served;
    // The last connection: stop listening at once, so a further connect is
    // refused instead of waiting in the backlog until this one ends.
    if (options.max_connections != 0 && served >= options.max_connections) {
      close(listen_fd);
      listen_fd = -1;
    }
    // The Connection owns fd and closes it when this iteration ends, before the next accept. A
    // false result from Serve ends the loop.
    termsim::Connection connection(fd, stop_fd, options.idle_timeout_ms);
    stopped = !terminal.Serve(connection, served,
                              std::string(peer_text) + ":" + std::to_string(ntohs(peer.sin_port)));
  }
  if (listen_fd >= 0) close(listen_fd);
  std::remove(state.Path("listening").c_str());
  close(stop_fd);
  // Returns 0 also when the loop ended because of a poll error.
  return 0;
}

}  // namespace

// --version is recognised only as the sole argument; anywhere else ParseOptions reports it as an
// unknown option.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("kelvara-termsim " KELVARA_VERSION "\n", stdout);
    return 0;
  }
  termsim::Options options;
  std::string error;
  switch (termsim::ParseOptions(args, options, error)) {
    case termsim::ParseResult::kHelp:
      std::fputs(termsim::UsageText(), stdout);
      return 0;
    case termsim::ParseResult::kError:
      std::fprintf(stderr, "kelvara-termsim: %s\n\n%s", error.c_str(), termsim::UsageText());
      return kExitUsage;
    case termsim::ParseResult::kOk:
      break;
  }
  return Run(options);
}
