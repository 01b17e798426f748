// One accepted TCP connection: line and raw reads through an input buffer,
// sends, and pauses.  Every wait polls the connection together with the stop
// descriptor (a signalfd for SIGTERM/SIGINT) and is bounded by the idle
// timeout, so the simulator never hangs on its own.
#ifndef KELVARA_TOOLS_TERMSIM_CONNECTION_H_
#define KELVARA_TOOLS_TERMSIM_CONNECTION_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

enum class IoStatus {
  kOk,
  kClosed,   // the peer closed the connection (or reset it)
  kTimeout,  // nothing arrived within the idle timeout
  kStop,     // a stop signal arrived
  kTooLong,  // a command line without CR LF grew beyond the limit
};

const char* IoStatusText(IoStatus status);

class Connection {
 public:
  // Takes ownership of `fd` (made non-blocking here).
  Connection(int fd, int stop_fd, int idle_timeout_ms);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Next line terminated by CR LF, without them.
  IoStatus ReadLine(std::string& line);
  // At least one and at most `max` raw bytes; `data` points into the input
  // buffer and stays valid until the next read.
  IoStatus ReadRaw(size_t max, const char*& data, size_t& count);
  // Sends all bytes.
  IoStatus Send(std::string_view bytes);
  // Sends every write at once as its own segment (no coalescing of small
  // writes), so pieces sent apart also arrive apart.
  void SetNoDelay();
  // Waits `ms` milliseconds unless a stop signal arrives first.
  IoStatus Pause(int ms);

 private:
  IoStatus Wait(short events);
  IoStatus Fill();

  int fd_;
  int stop_fd_;
  int idle_timeout_ms_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last received byte
  size_t scanned_ = 0;  // bytes from begin_ already searched for CR LF
};

}  // namespace termsim

#endif  // KELVARA_TOOLS_TERMSIM_CONNECTION_H_
