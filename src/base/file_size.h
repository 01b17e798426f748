// The size of a file named on the command line.
#ifndef KELVARA_BASE_FILE_SIZE_H_
#define KELVARA_BASE_FILE_SIZE_H_

#include <cstdint>
#include <string_view>

#include "platform/env.h"

namespace kelvara {

// Size of the file in bytes; -1 when it cannot be opened, after writing
// "FileSizeBin Error: <reason>\n" to standard error.  Sizes beyond the 32-bit
// range also give -1.
[[nodiscard]] int32_t FileSize(Env& env, std::string_view path);

}  // namespace kelvara

#endif  // KELVARA_BASE_FILE_SIZE_H_
