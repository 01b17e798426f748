#include "terminal/socket_channel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/job.h"
#include "base/text.h"
#include "platform/socket.h"

namespace kelvara {

namespace p = platform;

std::unique_ptr<SocketChannel> SocketChannel::Create(int* error) {
  std::unique_ptr<SocketChannel> channel(new (std::nothrow) SocketChannel());
  if (!channel && error) *error = 12;  // ENOMEM, the C runtime's error number
  return channel;
}

SocketChannel::~SocketChannel() { (void)Close(); }  // nobody is left to hear of a close error

int SocketChannel::Fail(int code) {
  last_error_ = code;
  cause_ = 0;
  pending_.clear();
  if (socket_ >= 0) (void)p::CloseSocket(socket_);  // the failure `code` is what counts
  socket_ = -1;
  return code;
}

int SocketChannel::FailConnect(int cause) {
  Fail(kWsaEconnaborted);
  cause_ = cause;
  return kWsaEconnaborted;
}

std::string SocketChannel::Awaited(std::string_view awaited) const {
  if (!notice_) return std::string();
  return (host_name_.empty() ? address_text_ : host_name_) + " " + std::string(awaited);
}

int SocketChannel::SetAddress(std::string_view dotted) {
  if (dotted.size() > 15) {
    last_error_ = kWsaEinval;
    return kWsaEinval;
  }
  address_ = p::DottedToAddress(std::string(dotted));
  if (address_ == p::kAddressNone || address_ == 0) {
    last_error_ = kWsaEinval;
    return kWsaEinval;
  }
  address_text_ = std::string(dotted);
  return 0;
}

int SocketChannel::ResolveHost(std::string_view name) {
  if (name.size() >= 256) {
    last_error_ = kWsaEinval;
    return kWsaEinval;
  }
  uint32_t address = 0;
  int rc = p::ResolveIPv4(std::string(name), &address);
  if (rc != 0) {
    last_error_ = rc;
    return rc;
  }
  address_ = address;
  host_name_ = std::string(name);
  return 0;
}

int SocketChannel::SetPort(uint16_t port) {
  port_ = port;
  return 0;
}

int SocketChannel::SetTimeout(int seconds) {
  timeout_ = seconds;
  return 0;
}

int SocketChannel::Connect() {
  ThrowIfStopped();
  if (socket_ >= 0) (void)p::CloseSocket(socket_);  // a new connection replaces the old
  pending_.clear();
  cause_ = 0;
  peer_closed_ = false;
  int error = 0;
  socket_ = p::OpenStreamSocket(&error);
  if (socket_ < 0) {
    last_error_ = error;
    return error;
  }
  if (address_ == 0) return Fail(kWsaEaddrnotavail);
  int rc = p::StartConnect(socket_, address_, port_);
  if (rc == 0) {
    // Connected at once (possible on loopback); the in-progress code is what
    // a non-blocking connect leaves behind.
    last_error_ = kWsaEwouldblock;
    return 0;
  }
  // A refusal fails at once with the code of a connect that did not succeed.
  if (rc == 10061) return FailConnect(rc);
  if (rc != kWsaEwouldblock) return Fail(rc);
  last_error_ = kWsaEwouldblock;
  const int64_t timeout_ms = static_cast<int64_t>(timeout_) * 1000;
  const int64_t deadline = p::MonotonicMs() + timeout_ms;
  // Ended (the line erased) before this function returns, whatever the way.
  WaitScope wait(notice_,
                 Awaited(StrFormat("to accept the connection on port %u",
                                   static_cast<unsigned>(port_))),
                 timeout_ms);
  for (;;) {
    const int64_t remaining = deadline - p::MonotonicMs();
    const int64_t slice = wait.Slice(remaining);
    switch (p::WaitSocket(socket_, true, slice, &error)) {
      case p::WaitResult::kReady:
        // Writable with a pending error (refused, unreachable): the
        // connection was not made; fail at once instead of waiting for the
        // time-out.
        if (int pending = p::PendingError(socket_); pending != 0) return FailConnect(pending);
        return 0;
      case p::WaitResult::kTimeout:
        if (slice < remaining) {  // a slice of the wait, for the notice
          wait.Tick();
          continue;
        }
        return FailConnect(kWsaEtimedout);
      case p::WaitResult::kFailed:
        return Fail(error);
      case p::WaitResult::kStopped:
        throw RunStopped{StopSignal()};
    }
  }
}

int SocketChannel::Close() {
  pending_.clear();
  if (socket_ < 0) return 0;
  int rc = p::CloseSocket(socket_);
  socket_ = -1;
  if (rc != 0) last_error_ = rc;
  return rc;
}

int SocketChannel::Receive(char* buffer, int capacity, int minimum) {
  ThrowIfStopped();
  if (socket_ < 0) {
    last_error_ = kWsaEinval;
    return -1;
  }
  int target = capacity < minimum ? capacity : minimum;
  int received = 0;
  // Bytes a line receive left behind come first.
  if (!pending_.empty()) {
    received = static_cast<int>(std::min(pending_.size(), static_cast<size_t>(capacity)));
    std::memcpy(buffer, pending_.data(), static_cast<size_t>(received));
    pending_.erase(0, static_cast<size_t>(received));
    if (received >= target) return received;
  }
  int64_t deadline = p::MonotonicMs() + static_cast<int64_t>(timeout_) * 1000;
  for (;;) {
    int error = 0;
    switch (p::WaitSocket(socket_, false, deadline - p::MonotonicMs(), &error)) {
      case p::WaitResult::kTimeout:
        return 0;
      case p::WaitResult::kFailed:
        Fail(error);
        return -1;
      case p::WaitResult::kStopped:
        throw RunStopped{StopSignal()};
      case p::WaitResult::kReady:
        break;
    }
    int n = p::ReceiveSome(socket_, buffer + received, capacity - received, &error);
    if (n < 0) {
      Fail(error);
      return -1;
    }
    // The peer closed the connection: nothing more will come, so return what
    // the wait until the deadline would have returned.
    if (n == 0) {
      peer_closed_ = true;
      return received;
    }
    received += n;
    if (received >= target) return received;
    if (p::MonotonicMs() >= deadline) return received;
  }
}

int SocketChannel::ReceiveLine(std::string& line, size_t keep, size_t minimum,
                               std::string_view awaited) {
  ThrowIfStopped();
  line.clear();
  if (socket_ < 0) {
    last_error_ = kWsaEinval;
    return -1;
  }
  size_t arrived = 0;  // bytes of this line, the dropped ones included
  // Takes bytes up to the line end; true when the line is complete.  What
  // lies behind the LF stays for the next receive.
  auto take = [&](std::string_view bytes) {
    size_t lf = bytes.find('\n');
    size_t upto = lf == std::string_view::npos ? bytes.size() : lf + 1;
    size_t room = keep > line.size() ? keep - line.size() : 0;
    line.append(bytes.substr(0, std::min(upto, room)));
    arrived += upto;
    pending_.assign(bytes.substr(upto));
    return lf != std::string_view::npos;
  };
  // A closed connection: what arrived is the line when it reaches the
  // minimum, as nothing more can come.
  auto unfinished = [&]() {
    if (arrived >= minimum) return static_cast<int>(line.size());
    line.clear();
    return 0;
  };
  // The time-out before the line end: no answer, however much of the line
  // arrived.  A line that never ends thus costs one time-out in all; were
  // its start taken as the answer, its rest would be taken as the next one.
  auto timed_out = [&]() {
    line.clear();
    last_error_ = kWsaEwouldblock;
    return 0;
  };
  if (!pending_.empty()) {
    std::string held = std::move(pending_);
    pending_.clear();
    if (take(held)) return static_cast<int>(line.size());
  }
  const int64_t timeout_ms = static_cast<int64_t>(timeout_) * 1000;
  const int64_t deadline = p::MonotonicMs() + timeout_ms;
  // Ended (the line erased) before this function returns, whatever the way.
  WaitScope wait(notice_, Awaited(awaited.empty() ? "to answer" : awaited), timeout_ms);
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    int error = 0;
    const int64_t remaining = deadline - p::MonotonicMs();
    const int64_t slice = wait.Slice(remaining);
    switch (p::WaitSocket(socket_, false, slice, &error)) {
      case p::WaitResult::kTimeout:
        if (slice < remaining) {  // a slice of the wait, for the notice
          wait.Tick();
          continue;
        }
        return timed_out();
      case p::WaitResult::kFailed:
        Fail(error);
        line.clear();
        return -1;
      case p::WaitResult::kStopped:
        throw RunStopped{StopSignal()};
      case p::WaitResult::kReady:
        break;
    }
    int n = p::ReceiveSome(socket_, chunk.data(), static_cast<int>(chunk.size()), &error);
    if (n < 0) {
      if (error == kWsaEwouldblock) continue;  // readiness without data
      Fail(error);
      line.clear();
      return -1;
    }
    if (n == 0) {  // closed by the terminal: nothing more comes
      peer_closed_ = true;
      return unfinished();
    }
    if (take(std::string_view(chunk.data(), static_cast<size_t>(n))))
      return static_cast<int>(line.size());
    if (p::MonotonicMs() >= deadline) return timed_out();
  }
}

int SocketChannel::Send(const char* bytes, int length, bool wait) {
  ThrowIfStopped();
  if (socket_ < 0) {
    last_error_ = kWsaEinval;
    return -1;
  }
  int error = 0;
  if (!wait) {
    int n = p::SendSome(socket_, bytes, length, &error);
    if (n < 0) {
      Fail(error);
      return -1;
    }
    return n;
  }
  // Everything is sent: a short send is continued once the socket is
  // writable again, so no byte of a block is lost.  The whole call stays
  // within one timeout.
  const int64_t timeout_ms = static_cast<int64_t>(timeout_) * 1000;
  int64_t deadline = -1;  // taken only when a send has to be continued
  int sent = 0;
  for (;;) {
    if (sent < length) {
      int n = p::SendSome(socket_, bytes + sent, length - sent, &error);
      if (n < 0 && error != kWsaEwouldblock) {
        Fail(error);
        return -1;
      }
      if (n > 0) sent += n;
      if (sent < length && deadline < 0) deadline = p::MonotonicMs() + timeout_ms;
    }
    int64_t wait_ms = deadline < 0 ? timeout_ms : deadline - p::MonotonicMs();
    switch (p::WaitSocket(socket_, true, wait_ms, &error)) {
      case p::WaitResult::kReady:
        if (sent >= length) return length;
        break;
      case p::WaitResult::kTimeout:
        Fail(kWsaEconnaborted);
        return 0;
      case p::WaitResult::kFailed:
        Fail(error);
        return -1;
      case p::WaitResult::kStopped:
        throw RunStopped{StopSignal()};
    }
  }
}

}  // namespace kelvara
