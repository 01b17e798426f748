/*
 * Finds a file's byte size by seeking to its end, and gives it as a 32-bit count or -1.
 */
#include "base/file_size.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kelvara {

int32_t FileSize(Env& env, std::string_view path) {
  File f = env.OpenFile(path, "rb");
  if (!f) {
    // errno is copied before the fprintf call can change it.
    int err = errno;
    std::fprintf(stderr, "FileSizeBin Error: %s\n", std::strerror(err));
    return -1;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f.get());
  if (size < 0 || size > INT32_MAX) return -1;
  return static_cast<int32_t>(size);
}

}  // namespace kelvara
