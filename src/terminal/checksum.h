// File checksum: MD5 over the lower-cased file name (last path component)
// followed by the file's bytes, as 32 upper-case hexadecimal digits.
#ifndef KELVARA_TERMINAL_CHECKSUM_H_
#define KELVARA_TERMINAL_CHECKSUM_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CHECKSUM_H_
