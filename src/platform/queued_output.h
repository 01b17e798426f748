// Output that never makes its writer wait, for a tool whose loop must go on
// watching its child processes whatever becomes of its standard output
// (kelvara-fleet): a pipe nobody reads, a terminal held by Ctrl+S, a reader
// that went away.
//
// Text is queued and written as far as the output takes it at once; what it
// does not take stays queued, in order, for a later Write or Flush.  Pipes and
// devices (a terminal) are written through a non-blocking description of
// their own, opened anew through /proc/self/fd, so the flags of the
// description shared with the parent and siblings stay untouched; sockets are
// written with MSG_DONTWAIT; regular files are written directly (they never
// wait for a reader).  Where /proc is missing, a write goes out only when
// poll() says the output takes it, at most PIPE_BUF bytes at a time.
//
// A reader that went away (EPIPE, or a pipe whose reader is gone already) makes
// the output closed: the queue is dropped and nothing more is written.  Any
// other failure (ENOSPC, EIO, ...) is kept as the output's error, and nothing
// more is written either.  The process must ignore SIGPIPE
// (IgnoreBrokenPipeSignal) so that a closed pipe gives EPIPE.  POSIX only.
#ifndef KELVARA_PLATFORM_QUEUED_OUTPUT_H_
#define KELVARA_PLATFORM_QUEUED_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

class QueuedOutput {
 public:
  // `fd` stays the caller's (it is not closed).
  explicit QueuedOutput(int fd);
  ~QueuedOutput();
  QueuedOutput(const QueuedOutput&) = delete;
  QueuedOutput& operator=(const QueuedOutput&) = delete;

  int fd() const { return fd_; }

  // Queues `text` and writes what the output takes now.
  void Write(std::string_view text);
  // Writes what the output takes now of the queue.
  void Flush();
  // Waits until the queue is written, the output is closed or it failed.
  // True when everything was written.
  bool Drain();

  // Bytes not yet written.
  size_t queued() const { return queue_.size() - sent_; }
  bool closed() const { return closed_; }
  // The errno value of the failure that stopped the output; 0 none.
  int error() const { return error_; }

 private:
  enum class Mode { kDirect, kNonBlocking, kSocket, kPolled };
  // One write attempt; bytes written, 0 when the output takes nothing now,
  // -1 when it is closed or failed (closed_ / error_ set).
  long WriteSome(const char* data, size_t size);

  int fd_;
  int own_fd_ = -1;  // kNonBlocking: the description of our own
  Mode mode_ = Mode::kDirect;
  std::string queue_;
  size_t sent_ = 0;  // bytes at the front of queue_ already written
  bool closed_ = false;
  int error_ = 0;
};

// SIGPIPE ignored from now on, so a write to a pipe without a reader fails
// with EPIPE instead of ending the process.  Children started through
// platform/spawn.h begin with the default action again.
void IgnoreBrokenPipeSignal();

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_QUEUED_OUTPUT_H_
