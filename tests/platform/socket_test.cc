#include "platform/socket.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#include "support/addresses.h"

namespace kelvara::platform {
namespace {

using kelvara::testing::Address;
using kelvara::testing::Block;

// The test's own end of a connection, with the system's calls (Winsock is
// started by the platform layer's first call).
#ifdef _WIN32
using RawSocket = SOCKET;
constexpr RawSocket kNoSocket = INVALID_SOCKET;
void CloseRaw(RawSocket s) { ::closesocket(s); }
#else
using RawSocket = int;
constexpr RawSocket kNoSocket = -1;
void CloseRaw(RawSocket s) { ::close(s); }
#endif

TEST(SocketTest, ErrnoMapsToWindowsSocketsNumbers) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
               {EPIPE, 10053},        {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
               {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035},  {EINVAL, 10022},
               {EMFILE, 10024},       {EADDRINUSE, 10048},   {ENOTCONN, 10057}};
#ifdef _WIN32
  // Winsock reports these numbers itself: they pass unchanged (W1).
  for (const Case& c : cases) EXPECT_EQ(MapSocketErrno(c.wsa), c.wsa) << c.wsa;
#else
  for (const Case& c : cases) EXPECT_EQ(MapSocketErrno(c.err), c.wsa) << c.err;
  EXPECT_EQ(MapSocketErrno(ENOENT), 10000 + ENOENT);  // no twin: the documented fallback
#endif
}

TEST(SocketTest, DottedAddressesAndLookup) {
  EXPECT_EQ(DottedToAddress(Address(Block::kSocket, 5)), htonl(0x7F004705));
  EXPECT_EQ(DottedToAddress("not an address"), kAddressNone);
  uint32_t address = 0;
  EXPECT_EQ(ResolveIPv4(Address(Block::kSocket, 6), &address), 0);
  EXPECT_EQ(address, htonl(0x7F004706));
  // A name the resolver rejects without asking any server.
  EXPECT_EQ(ResolveIPv4("no'such", &address), kWsaHostNotFound);
}

// A connect to a port nobody listens on is refused (10061 once the pending
// error is read); a listening peer accepts, data flows both ways, and a
// closed peer reads as 0.
TEST(SocketTest, ConnectSendReceiveAndRefusal) {
  const uint32_t address = DottedToAddress(Address(Block::kSocket, 7));
  int error = 0;
  int fd = OpenStreamSocket(&error);
  ASSERT_GE(fd, 0) << error;
  // A refusal is reported at once, not after a time-out.
  int rc = StartConnect(fd, address, 5011);
  if (rc == 10035) {
    const int64_t start = MonotonicMs();
    ASSERT_EQ(WaitSocket(fd, true, 10000, &error), WaitResult::kReady);
    EXPECT_LT(MonotonicMs() - start, 5000);
    rc = PendingError(fd);
  }
  EXPECT_EQ(rc, 10061);
  EXPECT_EQ(CloseSocket(fd), 0);

  RawSocket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(listener, kNoSocket);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5010);
  sa.sin_addr.s_addr = address;
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  fd = OpenStreamSocket(&error);
  ASSERT_GE(fd, 0);
  rc = StartConnect(fd, address, 5010);
  if (rc == 10035) {
    ASSERT_EQ(WaitSocket(fd, true, 5000, &error), WaitResult::kReady);
    rc = PendingError(fd);
  }
  ASSERT_EQ(rc, 0);
  RawSocket peer = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(peer, kNoSocket);
  EXPECT_EQ(SendSome(fd, "200\r\n", 5, &error), 5);
  char buf[16] = {};
  ASSERT_EQ(::recv(peer, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "200\r\n");
  ASSERT_EQ(::send(peer, "331", 3, 0), 3);
  ASSERT_EQ(WaitSocket(fd, false, 5000, &error), WaitResult::kReady);
  EXPECT_EQ(ReceiveSome(fd, buf, sizeof buf, &error), 3);
  CloseRaw(peer);
  ASSERT_EQ(WaitSocket(fd, false, 5000, &error), WaitResult::kReady);
  EXPECT_EQ(ReceiveSome(fd, buf, sizeof buf, &error), 0);
  EXPECT_EQ(CloseSocket(fd), 0);
  CloseRaw(listener);
}

}  // namespace
}  // namespace kelvara::platform
