#include "terminal/checksum.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/crypto.h"
#include "base/text.h"
#include "terminal/crc16.h"

namespace kelvara {

namespace {

// The last path component: after the last "\" or "/", or after a drive
// prefix ("X:") when there is no separator.
std::string_view FileNameOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string_view::npos) return path.substr(sep + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

// Feeds the lower-cased file name of `path` into the digest.
void Digest(Md5& md5, std::string_view path) {
  std::string name(FileNameOf(path));
  LowerCase(name);
  md5.Update(name.data(), name.size());
}

size_t Want(int64_t left, size_t buffer) {
  return static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer)));
}

std::string Text(Md5& md5) {
  std::string out;
  out.reserve(2 * kMd5DigestSize);
  for (uint8_t b : md5.Digest()) out += StrFormat("%02X", b);
  return out;
}

// Takes the CRC-16 of pieces on a thread of its own: Start() hands it a
// piece, Wait() returns when the piece is done, Finish() ends the thread and
// gives the CRC of all pieces in order.
class CrcWorker {
 public:
  CrcWorker() : thread_([this] { Run(); }) {}
  ~CrcWorker() { (void)Finish(); }

  void Start(const uint8_t* data, size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = data;
      size_ = size;
      busy_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }
  uint16_t Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    return crc_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || quit_; });
      if (!busy_) return;  // quit, nothing pending
      crc_ = Crc16(data_, size_, crc_);
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  uint16_t crc_ = 0;
  std::thread thread_;  // last: starts when the rest is ready
};

}  // namespace

std::string FileChecksum(Env& env, std::string_view path) {
  File f = env.OpenFile(path, "rb");
  if (!f) return std::string();
  return StreamChecksum(f.get(), path, INT64_MAX);
}

std::string StreamChecksum(FILE* f, std::string_view path, int64_t length) {
  Md5 md5;
  Digest(md5, path);
  // The chunking does not change the digest: the name and the file's bytes
  // are fed in order, the file in pieces of the fixed buffer's size.  A read
  // error ends the reading like the end of the file.
  std::vector<uint8_t> buffer(kChecksumBufferSize);
  int64_t left = length;
  while (left > 0) {
    size_t n = std::fread(buffer.data(), 1, Want(left, buffer.size()), f);
    if (n == 0) break;
    md5.Update(buffer.data(), n);
    left -= static_cast<int64_t>(n);
  }
  return Text(md5);
}

BackgroundChecksum::BackgroundChecksum(FILE* f, std::string path, int64_t length)
    : thread_([this, f, path = std::move(path), length] { Run(f, path, length); }) {}

BackgroundChecksum::~BackgroundChecksum() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

FileSums BackgroundChecksum::Result() {
  if (thread_.joinable()) thread_.join();
  return sums_;
}

void BackgroundChecksum::Run(FILE* f, const std::string& path, int64_t length) {
  Md5 md5;
  Digest(md5, path);
  CrcWorker crc;
  std::vector<uint8_t> buffer(kChecksumBufferSize);
  int64_t left = length;
  while (left > 0 && !stop_.load(std::memory_order_relaxed)) {
    size_t n = std::fread(buffer.data(), 1, Want(left, buffer.size()), f);
    if (n == 0) break;
    crc.Start(buffer.data(), n);
    md5.Update(buffer.data(), n);
    crc.Wait();  // the buffer is read again next
    left -= static_cast<int64_t>(n);
    sums_.bytes += static_cast<int64_t>(n);
  }
  sums_.crc = crc.Finish();
  sums_.checksum = Text(md5);
}

}  // namespace kelvara
