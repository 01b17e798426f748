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
// error ends the reading like the end of the file).
std::string StreamChecksum(FILE* f, std::string_view path, int64_t length);

// What one reading of a file to be sent gives: its checksum (as
// StreamChecksum) and the CRC-16 of the bytes read, with their count.
struct FileSums {
  std::string checksum;
  uint16_t crc = 0;
  int64_t bytes = 0;
};

// The file's sums, read once on a thread of its own (so that a run can
// connect to the database and the terminal meanwhile); the CRC of each piece
// is taken on a second thread while the first digests it.  The file belongs
// to the threads until Result() has returned; destroying an unfinished one
// stops the reading at its next piece and waits for the threads.
class BackgroundChecksum {
 public:
  BackgroundChecksum(FILE* f, std::string path, int64_t length);
  ~BackgroundChecksum();
  BackgroundChecksum(const BackgroundChecksum&) = delete;
  BackgroundChecksum& operator=(const BackgroundChecksum&) = delete;

  // Waits for the sums.
  FileSums Result();

 private:
  void Run(FILE* f, const std::string& path, int64_t length);

  std::atomic<bool> stop_{false};
  FileSums sums_;
  std::thread thread_;
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CHECKSUM_H_
