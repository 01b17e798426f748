/*
 * Wipes memory through explicit_bzero, which the compiler does not drop.
 */
#include "platform/memory.h"

#include <string.h>

namespace kelvara {

void WipeMemory(void* data, size_t size) { explicit_bzero(data, size); }

}  // namespace kelvara
