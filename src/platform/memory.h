// Wiping memory that held a secret, in a way the compiler may not drop.
#ifndef KELVARA_PLATFORM_MEMORY_H_
#define KELVARA_PLATFORM_MEMORY_H_

#include <cstddef>

namespace kelvara {

void WipeMemory(void* data, size_t size);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_MEMORY_H_
