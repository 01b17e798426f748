// Thin TCP/IPv4 layer over POSIX sockets, reporting Windows Sockets error
// numbers.
//
// Mapping of the platform's errors: ECONNREFUSED 10061, ETIMEDOUT 10060,
// ECONNRESET 10054, EPIPE 10053, EHOSTUNREACH 10065, ENETUNREACH 10051,
// EADDRNOTAVAIL 10049; other errno values go to the WSAE number of the same
// name where one exists (EWOULDBLOCK/EAGAIN and EINPROGRESS 10035, EINVAL
// 10022, EBADF 10009, EACCES 10013, EFAULT 10014, EMFILE 10024, ENOTSOCK
// 10038, EMSGSIZE 10040, EPROTOTYPE 10041, ENOPROTOOPT 10042,
// EPROTONOSUPPORT 10043, EOPNOTSUPP 10045, EAFNOSUPPORT 10047, EADDRINUSE
// 10048, ENETDOWN 10050, ENETRESET 10052, ENOBUFS 10055, EISCONN 10056,
// ENOTCONN 10057, ESHUTDOWN 10058, ECONNABORTED 10053, EHOSTDOWN 10064,
// EALREADY 10037, EINTR 10004); anything else gives 10000 + errno, documented
// as the fallback.  A failed host lookup gives 11001 (host not found).
#ifndef KELVARA_PLATFORM_SOCKET_H_
#define KELVARA_PLATFORM_SOCKET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara::platform {

constexpr int kWsaHostNotFound = 11001;
constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

int MapSocketErrno(int err);

// The dotted text converted like inet_addr (network byte order);
// kAddressNone when it is not an address.
uint32_t DottedToAddress(const std::string& text);
// Looks the name up (IPv4 only); 0 and *address (network order), or 11001.
[[nodiscard]] int ResolveIPv4(const std::string& name, uint32_t* address);

// A non-blocking IPv4 stream socket; the descriptor, or -1 with *error set.
[[nodiscard]] int OpenStreamSocket(int* error);
// 0 connected, 10035 in progress, or the error.
[[nodiscard]] int StartConnect(int fd, uint32_t address, uint16_t port);
// The pending error of a finished connect (SO_ERROR), mapped; 0 when none.
[[nodiscard]] int PendingError(int fd);

enum class WaitResult { kReady, kTimeout, kFailed, kStopped };
// Waits at most timeout_ms for readability or writability; on kFailed
// *error is set.  kStopped: a stop signal came (platform/stop.h), before or
// during the wait.
WaitResult WaitSocket(int fd, bool for_write, int64_t timeout_ms, int* error);

// One send without SIGPIPE: the count, or -1 with *error set (10035 when it
// would block).
[[nodiscard]] int SendSome(int fd, const char* bytes, int length, int* error);
// One receive: the count (0 when the peer closed), or -1 with *error set.
[[nodiscard]] int ReceiveSome(int fd, char* buffer, int capacity, int* error);
// 0 or the mapped error.
[[nodiscard]] int CloseSocket(int fd);

// Milliseconds of a monotonic clock, for deadlines.
int64_t MonotonicMs();

}  // namespace kelvara::platform

#endif  // KELVARA_PLATFORM_SOCKET_H_
