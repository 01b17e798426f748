#include "terminal/checksum.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/crypto.h"
#include "base/text.h"

namespace kelvara {

std::string FileChecksum(Env& env, std::string_view path) {
  File f = env.OpenFile(path, "rb");
  if (!f) return std::string();
  return StreamChecksum(f.get(), path, INT64_MAX);
}

std::string StreamChecksum(FILE* f, std::string_view path, int64_t length,
                           const std::atomic<bool>* stop) {
  std::string name(FileNameOf(path));
  LowerCase(name);

  Md5 md5;
  md5.Update(name.data(), name.size());
  // The chunking does not change the digest: the name and the file's bytes
  // are fed in order, the file in pieces of the fixed buffer's size.  A read
  // error ends the reading like the end of the file.
  std::vector<uint8_t> buffer(kChecksumBufferSize);
  int64_t left = length;
  while (left > 0) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    size_t n = std::fread(buffer.data(), 1, want, f);
    if (n == 0) break;
    md5.Update(buffer.data(), n);
    left -= static_cast<int64_t>(n);
  }

  std::string out;
  out.reserve(2 * kMd5DigestSize);
  for (uint8_t b : md5.Digest()) out += StrFormat("%02X", b);
  return out;
}

BackgroundChecksum::BackgroundChecksum(FILE* f, std::string path, int64_t length)
    : thread_([this, f, path = std::move(path), length] {
        result_ = StreamChecksum(f, path, length, &stop_);
      }) {}

BackgroundChecksum::~BackgroundChecksum() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string BackgroundChecksum::Result() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

}  // namespace kelvara
