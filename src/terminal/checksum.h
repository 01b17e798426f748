// File checksum: MD5 over the lower-cased file name (last path component)
// followed by the file's bytes, as 32 upper-case hexadecimal digits.
#ifndef KELVARA_TERMINAL_CHECKSUM_H_
#define KELVARA_TERMINAL_CHECKSUM_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "platform/env.h"

namespace kelvara {

// Bytes read per step; the digest does not depend on it.
constexpr size_t kChecksumBufferSize = 256 * 1024;

// Empty text when the file cannot be opened.
std::string FileChecksum(Env& env, std::string_view path);

// The same over an open file: the lower-cased file name of `path` followed
// by at most `length` bytes read from the file's current position (a read
// error ends the reading like the end of the file).  A set `stop` ends the
// reading at the next step (the text is then of no use).
std::string StreamChecksum(FILE* f, std::string_view path, int64_t length,
                           const std::atomic<bool>* stop = nullptr);

// StreamChecksum on a thread of its own, so that a run can connect to the
// database and the terminal while the file is read.  The file belongs to the
// thread until Result() has returned; destroying an unfinished one stops the
// reading at its next step and waits for the thread.
class BackgroundChecksum {
 public:
  BackgroundChecksum(FILE* f, std::string path, int64_t length);
  ~BackgroundChecksum();
  BackgroundChecksum(const BackgroundChecksum&) = delete;
  BackgroundChecksum& operator=(const BackgroundChecksum&) = delete;

  // Waits for the checksum.
  std::string Result();

 private:
  std::atomic<bool> stop_{false};
  std::string result_;
  std::thread thread_;
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CHECKSUM_H_
