/*
 * Wraps non-blocking IPv4 TCP sockets over POSIX calls and turns every errno into a Windows
 * Sockets number through MapSocketErrno. A connection goes OpenStreamSocket, then StartConnect,
 * then a WaitSocket for writing, then PendingError for the outcome, then SendSome and ReceiveSome,
 * each paired with WaitSocket. Every wait also watches the stop pipe from platform/stop.h and ends
 * as soon as a stop signal has come. MonotonicMs gives the clock for deadlines.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stop.h"

namespace kelvara::platform {

int MapSocketErrno(int err) {
  switch (err) {
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case ECONNRESET: return 10054;
    case EPIPE: return 10053;
    // EPIPE and ECONNABORTED both give 10053.
    case ECONNABORTED: return 10053;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    case EADDRNOTAVAIL: return 10049;
    case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return 10035;
#endif
    case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case ENETDOWN: return 10050;
    case ENETRESET: return 10052;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case EHOSTDOWN: return 10064;
    // Unlisted values are offset, e.g. errno 2 gives 10002.
    default: return 10000 + err;
  }
}

uint32_t DottedToAddress(const std::string& text) { return ::inet_addr(text.c_str()); }

int ResolveIPv4(const std::string& name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Every lookup failure, whatever getaddrinfo reports, gives 11001.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return kWsaHostNotFound;
  *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(result);
  return 0;
}

int OpenStreamSocket(int* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = MapSocketErrno(errno);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL, 0);
  // On failure the descriptor is closed before returning, so the caller gets -1 and nothing to
  // close.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    *error = MapSocketErrno(errno);
    ::close(fd);
    return -1;
  }
  // Each send goes out at once.  Otherwise a command sent right after file
  // data (the download end) waits until the terminal acknowledges that data,
  // which a delayed acknowledgement holds back for 40 ms.  The program sends
  // whole lines and large blocks, so no flood of tiny segments follows.  An
  // option that cannot be set only costs that wait.
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int StartConnect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = address;
  // On this non-blocking socket connect normally fails with EINPROGRESS, which maps to 10035; the
  // caller then waits for writability and asks PendingError.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  return MapSocketErrno(errno);
}

int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return MapSocketErrno(errno);
  // getsockopt fills err with a raw errno, so it is mapped like any other.
  return err == 0 ? 0 : MapSocketErrno(err);
}

WaitResult WaitSocket(int fd, bool for_write, int64_t timeout_ms, int* error) {
  // A negative timeout becomes 0, so poll only checks and never waits without end.
  int64_t remaining = timeout_ms < 0 ? 0 : timeout_ms;
  int64_t deadline = -1;  // taken only when a wait is interrupted
  for (;;) {
    // A stop that came before this call, or before a retry, ends the wait without polling.
    if (StopSignal() != 0) return WaitResult::kStopped;
    pollfd p[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                   {StopDescriptor(), POLLIN, 0}};
    // poll ignores a negative descriptor, so with no stop pipe installed only the socket is
    // watched.
    int rc = ::poll(p, 2, static_cast<int>(remaining));
    // A stop wins over socket readiness reported in the same poll.
    if (rc > 0 && (p[1].revents & POLLIN)) return WaitResult::kStopped;
    // Error or hang-up on the socket also counts as ready, and the caller's next call reports it.
    if (rc > 0) return WaitResult::kReady;
    if (rc == 0) return WaitResult::kTimeout;
    if (errno == EINTR) {
      // The deadline is fixed at the first interruption, and each retry gets only what is left of
      // it, never less than 0.
      if (deadline < 0) deadline = MonotonicMs() + remaining;
      remaining = deadline - MonotonicMs();
      if (remaining < 0) remaining = 0;
      continue;
    }
    *error = MapSocketErrno(errno);
    return WaitResult::kFailed;
  }
}

int SendSome(int fd, const char* bytes, int length, int* error) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; the count may be
    // below length.
    ssize_t n = ::send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    *error = MapSocketErrno(errno);
    return -1;
  }
}

int ReceiveSome(int fd, char* buffer, int capacity, int* error) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, static_cast<size_t>(capacity), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    *error = MapSocketErrno(errno);
    return -1;
  }
}

int CloseSocket(int fd) { return ::close(fd) == 0 ? 0 : MapSocketErrno(errno); }

int64_t MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // E.g. 12 s and 345678901 ns give 12345 ms; wall-clock changes do not move it.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kelvara::platform
