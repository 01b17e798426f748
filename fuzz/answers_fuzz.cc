// Answers from the terminal: the input's bytes come over a real loopback TCP
// connection (127.25.0.1, the block of tests/support/addresses.h, on a port
// the system picks) into the program's socket channel, in chunks whose sizes
// the input chooses, and the peer closes its sending side after the last
// one, so every reader ends at once (no waiting for a time-out).
//
// The input: byte 0 picks what reads the answers, byte 1 seeds the chunk
// sizes (1 .. 64 bytes, or the whole rest in one chunk when 0), the rest is
// what the terminal sends.  The peer writes a chunk only once the channel
// has taken every byte of the previous one, so each receive sees exactly one
// chunk: a line end, a 2000-byte cut or an end marker falls at any place
// between two receives.
//
// Readers (byte 0 modulo 8):
//   0, 1  line receives (and, for 1, raw receives between them) against a
//         model of the framing: each line is the bytes up to and including
//         its LF, at most `keep` of them kept, the rest of the line dropped;
//         the unfinished last piece counts when it has at least `minimum`
//         bytes; raw receives take the next bytes in order.
//   2..7  the command exchange (ExchangeCommands) with the login and one
//         job's commands: the answers are logged, judged by their codes, a
//         report collected, a clock text taken; the fields it keeps stay
//         within their sizes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/db_context.h"
#include "db/status_row.h"
#include "fuzz_support.h"
#include "support/addresses.h"
#include "terminal/exchange.h"
#include "terminal/session.h"
#include "terminal/socket_channel.h"

namespace {

using namespace kelvara;

const std::string kAddress = testing::Address(testing::Block::kFuzzAnswers, 1);
constexpr int kTimeoutSeconds = 5;  // a bound only: the peer's close ends every read first

// The listening socket, made once per process (the inputs run one after the
// other in one thread).
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) std::abort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    if (::inet_pton(AF_INET, kAddress.c_str(), &a.sin_addr) != 1) std::abort();
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    if (::listen(fd_, 4) != 0) std::abort();
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) std::abort();
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

const Listener& TheListener() {
  static const Listener listener;
  return listener;
}

// The descriptor of this process whose local end is the peer's remote end:
// the channel's socket, watched by the peer to pace its chunks.
int ChannelDescriptor(int peer) {
  sockaddr_in remote{};
  socklen_t len = sizeof remote;
  if (::getpeername(peer, reinterpret_cast<sockaddr*>(&remote), &len) != 0) std::abort();
  for (int fd = 0; fd < 4096; ++fd) {
    if (fd == peer) continue;
    sockaddr_in local{};
    socklen_t l = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l) != 0) continue;
    if (l == sizeof local && local.sin_family == AF_INET && local.sin_port == remote.sin_port &&
        local.sin_addr.s_addr == remote.sin_addr.s_addr)
      return fd;
  }
  std::abort();
}

// The chunk sizes for `size` bytes from the seed (a small linear
// congruential sequence): 1..64 bytes each, or everything at once for 0.
std::vector<size_t> ChunkSizes(uint8_t seed, size_t size) {
  std::vector<size_t> sizes;
  if (seed == 0) {
    if (size > 0) sizes.push_back(size);
    return sizes;
  }
  uint32_t x = seed;
  for (size_t done = 0; done < size;) {
    x = x * 1103515245u + 12345u;
    size_t n = std::min<size_t>(1 + (x >> 16) % 64, size - done);
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

// The terminal's side: writes the chunks one by one, each once the channel
// has taken the one before, then closes its sending side and reads (and
// drops) what the program sends until told to stop.
class Peer {
 public:
  Peer(int fd, int channel_fd, std::string_view bytes, std::vector<size_t> chunks)
      : fd_(fd), channel_fd_(channel_fd), bytes_(bytes), chunks_(std::move(chunks)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    done_.store(true);
    thread_.join();
    ::close(fd_);
  }

 private:
  void Drain() {
    char sink[4096];
    while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  void Run() {
    size_t at = 0;
    for (size_t n : chunks_) {
      if (done_.load()) break;
      for (size_t sent = 0; sent < n;) {
        ssize_t w = ::send(fd_, bytes_.data() + at + sent, n - sent, MSG_NOSIGNAL);
        if (w <= 0) return;  // the channel is gone (closed after an error)
        sent += static_cast<size_t>(w);
      }
      at += n;
      // Until the channel has taken the chunk (or the reader is done).
      for (;;) {
        int queued = 0;
        if (done_.load() || ::ioctl(channel_fd_, FIONREAD, &queued) != 0 || queued == 0) break;
        Drain();
        std::this_thread::yield();
      }
    }
    ::shutdown(fd_, SHUT_WR);
    while (!done_.load()) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 5);
      Drain();
    }
  }

  int fd_;
  int channel_fd_;
  std::string_view bytes_;
  std::vector<size_t> chunks_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::unique_ptr<SocketChannel> Connect() {
  int error = 0;
  auto ch = SocketChannel::Create(&error);
  if (!ch || ch->SetAddress(kAddress) != 0 || ch->SetPort(TheListener().port()) != 0 ||
      ch->SetTimeout(kTimeoutSeconds) != 0 || ch->Connect() != 0)
    std::abort();
  return ch;
}

// Line receives (and raw ones) checked against the framing's model.
void ReadLines(SocketChannel& ch, std::string_view stream, uint8_t mode, uint8_t seed) {
  const size_t keep = (seed & 0x80) ? 1 + seed % 24 : 2000;
  const size_t minimum = seed % 5;
  const bool raw = mode == 1;
  size_t at = 0;  // what the model has taken
  for (int turn = 0;; ++turn) {
    if (raw && turn % 2 == 1) {
      char buffer[16];
      int capacity = 1 + turn % 16;
      int want = 1 + turn % 3;
      int n = ch.Receive(buffer, capacity, want);
      if (n < 0 || n > capacity) std::abort();
      size_t got = static_cast<size_t>(n);
      if (stream.substr(at, got) != std::string_view(buffer, got)) std::abort();
      at += got;
      // Fewer than asked for only at the end of the stream.
      if (got < static_cast<size_t>(std::min(capacity, want)) && at != stream.size()) std::abort();
      if (at == stream.size() && n == 0) return;
      continue;
    }
    std::string line;
    int n = ch.ReceiveLine(line, keep, minimum);
    size_t lf = stream.find('\n', at);
    if (lf != std::string_view::npos) {
      std::string_view whole = stream.substr(at, lf + 1 - at);
      std::string_view kept = whole.substr(0, keep);
      if (n != static_cast<int>(kept.size()) || line != kept) std::abort();
      at = lf + 1;
      continue;
    }
    // The unfinished rest, or nothing.
    std::string_view rest = stream.substr(at);
    std::string_view kept = rest.size() >= minimum ? rest.substr(0, keep) : std::string_view();
    if (n != static_cast<int>(kept.size()) || line != kept) std::abort();
    // The rest is taken; later receives give nothing.
    std::string again;
    if (ch.ReceiveLine(again, keep, minimum) != 0 || !again.empty()) std::abort();
    return;
  }
}

// The command lists of the exchange: the login and one job's commands.
void FillCommands(Conversation& talk, uint8_t mode) {
  if (mode == 4) {  // the clock job's list
    talk.ExpectGreeting();
    talk.Add(kCodeUserOk, "USER ZEITSYN01012026120000");
    talk.Add(kCodeLoggedIn, "PASS ZEITSYN01012026120000");
    talk.Add(kCodeOk, "GETTIME", FollowUp::kCaptureClock);
    talk.Add(kCodeOk, "SETTIME 0000 16 2026010112000000");
    return;
  }
  AppendLogin(talk);
  switch (mode) {
    case 2:
      talk.Add(kCodeReport, "QRYACTIVE", FollowUp::kCollectReport);
      break;
    case 3:
      talk.Add(kCodeReport, "QRYACTIVE Typ=1", FollowUp::kCollectReport);
      talk.Add(kCodeOk, "UPDSYSDB 1234 5 DATA:INT x=1");
      break;
    case 5:
      talk.Add(kCodeOk, "DELETEPRF 0000 3 abc");
      talk.Add(kCodeTransferOk, "DOWNLOADPGM END ", FollowUp::kDownloadEnd);
      break;
    case 6:
      talk.Add(kCodeOk, "TIMECTRL 0000 2 on");
      talk.Add(kCodeOk, "QRYEXC x");
      break;
    default:
      talk.Add(kCodeOk, "GETTIME", FollowUp::kCaptureClock);
      break;
  }
}

// The channel is lent to the session and given back, so that it closes only
// after the peer has stopped watching it.
void Exchange(std::unique_ptr<SocketChannel>& ch, uint8_t mode) {
  static fuzz::ConfinedEnv env;  // stateless: the same for every input
  Output out(env);
  out.SetLogPaths(fuzz::Scratch().File("log.txt"), fuzz::Scratch().File("log.bak"));
  DbContext db;  // not connected: the status writes are refused
  StatusRow row(db, out, kAddress);
  Session s(out, row, env);
  s.talk.Kanal = std::move(ch);
  FillCommands(s.talk, mode);
  int rc = 0;
  if (mode == 7) {
    // A continuation: the greeting counts as judged, the login goes out.
    s.talk.Befehlsindex = 1;
    rc = ContinueAfterJudgedAnswer(s);
  } else {
    rc = ExchangeCommands(s);
  }
  if (s.answers.LetzteAntwort.size() > 223 || s.answers.Terminalzeit.size() > 16) std::abort();
  // The report is cut to its size when its collection ends; a collection
  // that a failed receive breaks off leaves it as it was (the job then shows
  // no report).
  if (rc == 0 && s.answers.Aktivtext.size() > 999) std::abort();
  if (s.talk.Befehlsindex < 0 ||
      static_cast<size_t>(s.talk.Befehlsindex) > s.talk.Befehlsliste.size())
    std::abort();
  ch = std::move(s.talk.Kanal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 8;
  const uint8_t seed = data[1];
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::unique_ptr<SocketChannel> ch = Connect();
  int peer_fd = ::accept4(TheListener().fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (peer_fd < 0) std::abort();
  int channel_fd = ChannelDescriptor(peer_fd);
  {
    Peer peer(peer_fd, channel_fd, stream, ChunkSizes(seed, stream.size()));
    if (mode <= 1) {
      ReadLines(*ch, stream, mode, seed);
    } else {
      Exchange(ch, mode);
    }
  }
  return 0;  // the channel closes here, after the peer
}
