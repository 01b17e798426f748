// SocketChannel: one TCP connection to the terminal.
//
// Owns the socket, the target IPv4 address, port and timeout, and a sticky
// last-error code.  The socket is non-blocking and every wait is a readiness
// wait bounded by the channel's timeout, so no operation blocks longer than
// that.  Error codes are Windows Sockets numbers (see platform/socket.h for the
// mapping of the platform's errors).
//
// A connect or a line receive that waits longer than a few seconds reports
// to the run's wait notice (base/wait_notice.h) when one is set, so a person
// at the console sees what the run is waiting for.
//
// A stop signal (platform/stop.h) ends every wait at once: Connect, Receive
// and Send then throw RunStopped (base/job.h), and once a stop signal came
// they throw before touching the connection, so nothing more is sent.
#ifndef KELVARA_TERMINAL_SOCKET_CHANNEL_H_
#define KELVARA_TERMINAL_SOCKET_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/wait_notice.h"

namespace kelvara {

// Codes the channel sets itself.
constexpr int kWsaEinval = 10022;
constexpr int kWsaEwouldblock = 10035;
constexpr int kWsaEaddrnotavail = 10049;
constexpr int kWsaEconnaborted = 10053;
constexpr int kWsaEtimedout = 10060;

class SocketChannel {
 public:
  // A new channel without a socket, or null with *error set.
  static std::unique_ptr<SocketChannel> Create(int* error);
  ~SocketChannel();  // closes the socket
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  // Dotted IPv4 text of at most 15 characters; 0 or 10022.
  [[nodiscard]] int SetAddress(std::string_view dotted);
  // Host name (or dotted address) of at most 255 characters, resolved to
  // IPv4; 0, 10022 or the lookup's error (11001 when not found).
  [[nodiscard]] int ResolveHost(std::string_view name);
  [[nodiscard]] int SetPort(uint16_t port);
  [[nodiscard]] int SetTimeout(int seconds);
  // The notice long waits report to; null (the default): none.
  void SetWaitNotice(WaitNotice* notice) { notice_ = notice; }
  // 0 or an error code.  A refused connection fails at once with 10053.
  [[nodiscard]] int Connect();
  [[nodiscard]] int Close();
  // Bytes received (returns as soon as min(capacity, minimum) bytes are
  // there); 0 on time-out, even when some bytes arrived; -1 on error.  A
  // connection closed by the peer returns at once with the count so far.
  [[nodiscard]] int Receive(char* buffer, int capacity, int minimum);
  // One line: the bytes up to and including the first LF (a CR before it is
  // part of the line end), read within the timeout.  At most `keep` bytes
  // go into `line`; the rest of a longer line is read and dropped.  Bytes
  // behind the LF stay in the channel for the next receive.  Returns the
  // number of bytes kept.  When the peer closes before a LF, the bytes so
  // far count as the line if at least `minimum` arrived, otherwise the
  // result is 0 (and `line` empty).  When the timeout ends before a LF the
  // result is 0, `line` empty and the last error 10035, however many bytes
  // arrived: a line that never ends costs one timeout.  -1 on error.
  // `awaited` completes the wait notice's "waiting for <terminal> ..." (for
  // example "to answer QRYACTIVE"); empty: "to answer".
  [[nodiscard]] int ReceiveLine(std::string& line, size_t keep, size_t minimum,
                                std::string_view awaited = {});
  // wait=false: the count sent.  wait=true: `length` once the socket is
  // writable again, 0 when that wait timed out (connection closed, last error
  // 10053).  -1 on error.
  [[nodiscard]] int Send(const char* bytes, int length, bool wait);
  int LastError() const { return last_error_; }
  // What lies behind the last error, for a person: a connect that did not
  // succeed has the code 10053 whatever happened; its cause is the refusal
  // (10061), the time-out (10060) or the socket's own error.  Otherwise the
  // last error itself.
  int Cause() const { return cause_ != 0 && last_error_ == 10053 ? cause_ : last_error_; }

  // The terminal closed the connection: a receive met its end.
  bool PeerClosed() const { return peer_closed_; }

  bool IsOpen() const { return socket_ >= 0; }
  uint32_t Address() const { return address_; }  // network byte order

 private:
  SocketChannel() = default;
  int Fail(int code);  // records code, closes the socket, returns code
  int FailConnect(int cause);  // Fail(10053) for a connect, behind it `cause`
  // What a wait notice says the channel waits for: "<terminal> <awaited>"
  // (the host name as given, else the dotted address); empty without a
  // notice.
  std::string Awaited(std::string_view awaited) const;

  int socket_ = -1;
  int last_error_ = 0;
  int cause_ = 0;
  bool peer_closed_ = false;
  uint32_t address_ = 0;
  std::string address_text_;
  std::string host_name_;
  uint16_t port_ = 0;
  int timeout_ = 0;
  std::string pending_;  // received behind the last line, not yet taken
  WaitNotice* notice_ = nullptr;
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_SOCKET_CHANNEL_H_
