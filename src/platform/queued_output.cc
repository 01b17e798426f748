/*
 * The constructor decides once how this descriptor can be written without waiting. WriteSome makes
 * one attempt in that mode: EAGAIN becomes 0, while a gone reader or any other failure becomes -1
 * and drops the queue. Write appends and flushes, Flush loops until the output takes nothing, and
 * Drain alternates Flush with a blocking poll.
 */
#include "platform/queued_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kelvara {

QueuedOutput::QueuedOutput(int fd) : fd_(fd) {
  struct stat st {};
  // Regular files and block devices keep kDirect, and so does a descriptor fstat cannot read.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;  // kDirect
  if (S_ISSOCK(st.st_mode)) {
    mode_ = Mode::kSocket;
    return;
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  own_fd_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own_fd_ >= 0) {
    mode_ = Mode::kNonBlocking;
  } else if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
    closed_ = true;  // a pipe whose reader is gone
  } else {
    mode_ = Mode::kPolled;
  }
}

QueuedOutput::~QueuedOutput() {
  if (own_fd_ >= 0) ::close(own_fd_);
}

long QueuedOutput::WriteSome(const char* data, size_t size) {
  for (;;) {
    ssize_t n = -1;
    switch (mode_) {
      case Mode::kDirect:
        n = ::write(fd_, data, size);
        break;
      case Mode::kNonBlocking:
        n = ::write(own_fd_, data, size);
        break;
      case Mode::kSocket:
        n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        // A descriptor that is no socket after all falls back to polling and retries the same data
        // at once.
        if (n < 0 && errno == ENOTSOCK) {
          mode_ = Mode::kPolled;
          continue;
        }
        break;
      case Mode::kPolled: {
        pollfd p{fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, 0);
        if (r == 0 || (r < 0 && errno == EINTR)) return 0;
        n = ::write(fd_, data, std::min<size_t>(size, PIPE_BUF));
        break;
      }
    }
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      closed_ = true;
    } else {
      error_ = n < 0 ? errno : EIO;
    }
    queue_.clear();
    sent_ = 0;
    return -1;
  }
}

void QueuedOutput::Write(std::string_view text) {
  if (closed_ || error_ != 0) return;
  queue_.append(text);
  Flush();
}

void QueuedOutput::Flush() {
  while (!closed_ && error_ == 0 && sent_ < queue_.size()) {
    long n = WriteSome(queue_.data() + sent_, queue_.size() - sent_);
    if (n <= 0) break;
    sent_ += static_cast<size_t>(n);
  }
  if (sent_ == queue_.size()) {
    queue_.clear();
    sent_ = 0;
  } else if (sent_ > 65536 && sent_ > queue_.size() / 2) {
    queue_.erase(0, sent_);
    sent_ = 0;
  }
}

bool QueuedOutput::Drain() {
  for (;;) {
    Flush();
    if (closed_ || error_ != 0) return false;
    if (queued() == 0) return true;
    // Polls the non-blocking description when there is one, otherwise fd_; EINTR simply goes round
    // again.
    pollfd p{own_fd_ >= 0 ? own_fd_ : fd_, POLLOUT, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
}

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace kelvara
