#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/stop.h"
#include "platform/win/stop_event.h"

namespace kelvara::platform {

namespace {

// Winsock is started once per process, before the first socket call.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET ToSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

// How long a socket wait goes without looking for a stop.
constexpr int64_t kStopSliceMs = 50;

}  // namespace

// The system reports Windows Sockets numbers already.
int MapSocketErrno(int err) { return err; }

uint32_t DottedToAddress(const std::string& text) {
  StartWinsock();
  return ::inet_addr(text.c_str());
}

int ResolveIPv4(const std::string& name, uint32_t* address) {
  if (!StartWinsock()) return WSASYSNOTREADY;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return kWsaHostNotFound;
  *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(result);
  return 0;
}

int OpenStreamSocket(int* error) {
  if (!StartWinsock()) {
    *error = WSASYSNOTREADY;
    return -1;
  }
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = WSAGetLastError();
    return -1;
  }
  // Not inherited by the archiver; non-blocking.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    *error = WSAGetLastError();
    ::closesocket(s);
    return -1;
  }
  // Each send goes out at once (see the POSIX twin: the download end must not
  // wait for a delayed acknowledgement, up to 200 ms on Windows).
  BOOL nodelay = TRUE;
  (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay),
                     sizeof nodelay);
  // Socket handles are small numbers; the program keeps them as int.
  return static_cast<int>(s);
}

int StartConnect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = address;
  if (::connect(ToSocket(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  int err = WSAGetLastError();
  // A non-blocking connect under way: 10035, as on POSIX.
  return err == WSAEINPROGRESS ? WSAEWOULDBLOCK : err;
}

int PendingError(int fd) {
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(ToSocket(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return WSAGetLastError();
  return err;
}

WaitResult WaitSocket(int fd, bool for_write, int64_t timeout_ms, int* error) {
  SOCKET s = ToSocket(fd);
  const int64_t deadline = MonotonicMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  // select cannot watch the stop event: with the stop handlers installed the
  // wait looks at the flag between slices of at most kStopSliceMs.
  const bool watch_stop = win::StopEvent() != nullptr;
  for (;;) {
    if (StopSignal() != 0) return WaitResult::kStopped;
    int64_t remaining = deadline - MonotonicMs();
    if (remaining < 0) remaining = 0;
    const int64_t slice = watch_stop && remaining > kStopSliceMs ? kStopSliceMs : remaining;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    // A connect that fails (refused) is reported in the except set, not as
    // writable: wait on both, and let PendingError tell which.
    if (for_write) FD_SET(s, &failed);
    timeval tv;
    tv.tv_sec = static_cast<long>(slice / 1000);
    tv.tv_usec = static_cast<long>((slice % 1000) * 1000);
    int rc = ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr,
                      for_write ? &failed : nullptr, &tv);
    if (rc > 0) return StopSignal() != 0 ? WaitResult::kStopped : WaitResult::kReady;
    if (rc < 0) {
      *error = WSAGetLastError();
      return WaitResult::kFailed;
    }
    if (slice == remaining) return StopSignal() != 0 ? WaitResult::kStopped : WaitResult::kTimeout;
  }
}

int SendSome(int fd, const char* bytes, int length, int* error) {
  int n = ::send(ToSocket(fd), bytes, length, 0);
  if (n != SOCKET_ERROR) return n;
  *error = WSAGetLastError();
  return -1;
}

int ReceiveSome(int fd, char* buffer, int capacity, int* error) {
  int n = ::recv(ToSocket(fd), buffer, capacity, 0);
  if (n != SOCKET_ERROR) return n;
  *error = WSAGetLastError();
  return -1;
}

int CloseSocket(int fd) { return ::closesocket(ToSocket(fd)) == 0 ? 0 : WSAGetLastError(); }

int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace kelvara::platform
