/*
 * Buffers a non-blocking socket's input so that commands can be read either as CR LF lines or as
 * raw bytes, and writes answers out in full. ReadLine and ReadRaw both consume the bytes of
 * buffer_ between begin_ and end_. Fill appends received bytes after end_, compacting or growing
 * the vector first. Every wait goes through Wait or Pause, and both also watch the stop
 * descriptor. scanned_ lets ReadLine resume its CR LF search across Fills, and ReadRaw resets it
 * because it moves begin_.
 */
#include "connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace termsim {

namespace {

// Each recv is given at least this much free space: Fill grows the buffer to end_ + kReadChunk
// whenever less than this is left after end_.
constexpr size_t kReadChunk = 256 * 1024;
// A command line longer than this (the longest real one, a time control, has
// about 7,000 characters) ends the connection.
constexpr size_t kMaxLine = 1024 * 1024;

}  // namespace

const char* IoStatusText(IoStatus status) {
  switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "closed by peer";
    case IoStatus::kTimeout: return "idle timeout";
    case IoStatus::kStop: return "stopped";
    case IoStatus::kTooLong: return "line too long";
  }
  return "?";
}

// The buffer starts at two read chunks. If F_GETFL fails, the flags are left as they are.
Connection::Connection(int fd, int stop_fd, int idle_timeout_ms)
    : fd_(fd), stop_fd_(stop_fd), idle_timeout_ms_(idle_timeout_ms), buffer_(2 * kReadChunk) {
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

Connection::~Connection() { close(fd_); }

// The stop descriptor is checked before the connection, so a stop wins even when data is ready. A
// poll error other than EINTR counts as kClosed. Each EINTR retry restarts the full idle timeout.
// Hang-up or error events also give kOk, and the following recv or send then reports them.
IoStatus Connection::Wait(short events) {
  while (true) {
    pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
    int rc = poll(fds, 2, idle_timeout_ms_);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return IoStatus::kClosed;
    }
    if (fds[1].revents & POLLIN) return IoStatus::kStop;
    if (rc == 0) return IoStatus::kTimeout;
    return IoStatus::kOk;
  }
}

// When everything has been consumed, the indices rewind to 0 without copying. Otherwise unread
// bytes move to the front only when the tail has less than a chunk free. Example: size 524288,
// begin_ 500000, end_ 510000 leaves a tail of 14288 < 262144, so 10000 bytes move and end_ becomes
// 10000.
IoStatus Connection::Fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (buffer_.size() - end_ < kReadChunk && begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kReadChunk) buffer_.resize(end_ + kReadChunk);
  while (true) {
    IoStatus st = Wait(POLLIN);
    if (st != IoStatus::kOk) return st;
    ssize_t n = recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return IoStatus::kOk;
    }
    if (n == 0) return IoStatus::kClosed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return IoStatus::kClosed;
  }
}

// The loop stops one byte short of end_ because CR LF needs two bytes. After a miss, scanned_
// becomes pending - 1, so a CR in the last byte is checked again once its LF arrives. The length
// limit is tested before the next Fill, so up to one more read can be buffered before kTooLong.
IoStatus Connection::ReadLine(std::string& line) {
  while (true) {
    size_t from = begin_ + scanned_;
    for (size_t i = from; i + 1 < end_; ++i) {
      if (buffer_[i] == '\r' && buffer_[i + 1] == '\n') {
        line.assign(buffer_.data() + begin_, i - begin_);
        begin_ = i + 2;
        scanned_ = 0;
        return IoStatus::kOk;
      }
    }
    size_t pending = end_ - begin_;
    scanned_ = pending > 0 ? pending - 1 : 0;
    if (pending > kMaxLine) return IoStatus::kTooLong;
    IoStatus st = Fill();
    if (st != IoStatus::kOk) return st;
  }
}

// Fills only when nothing is buffered, so bytes left over after a line are handed out first. The
// returned pointer may be invalidated by a later Fill that moves or resizes the buffer.
IoStatus Connection::ReadRaw(size_t max, const char*& data, size_t& count) {
  if (begin_ == end_) {
    IoStatus st = Fill();
    if (st != IoStatus::kOk) return st;
  }
  count = std::min(max, end_ - begin_);
  data = buffer_.data() + begin_;
  begin_ += count;
  scanned_ = 0;
  return IoStatus::kOk;
}

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. Only EAGAIN/EWOULDBLOCK leads to a wait
// for writability; any other error, or a zero result, returns kClosed.
IoStatus Connection::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      IoStatus st = Wait(POLLOUT);
      if (st != IoStatus::kOk) return st;
      continue;
    }
    return IoStatus::kClosed;
  }
  return IoStatus::kOk;
}

void Connection::SetNoDelay() {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Only the stop descriptor is polled, so incoming data does not shorten the pause. An EINTR
// restarts the full ms. Any other poll error ends the pause early with kOk.
IoStatus Connection::Pause(int ms) {
  if (ms <= 0) return IoStatus::kOk;
  while (true) {
    pollfd fd = {stop_fd_, POLLIN, 0};
    int rc = poll(&fd, 1, ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc > 0) return IoStatus::kStop;
    return IoStatus::kOk;
  }
}

}  // namespace termsim
