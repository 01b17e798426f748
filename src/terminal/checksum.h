// File checksum: MD5 over the lower-cased file name (last path component)
// followed by the file's bytes, as 32 upper-case hexadecimal digits.
#ifndef KELVARA_TERMINAL_CHECKSUM_H_
#define KELVARA_TERMINAL_CHECKSUM_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvara {

constexpr size_t kChecksumBufferSize = 10240;

// Empty text when the file cannot be opened.
std::string FileChecksum(Env& env, std::string_view path);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CHECKSUM_H_
