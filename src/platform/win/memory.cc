/*
 * Zeroes a block of memory in place through the Windows SecureZeroMemory call.
 */
#include "platform/memory.h"

#include <windows.h>

namespace kelvara {

void WipeMemory(void* data, size_t size) { SecureZeroMemory(data, size); }

}  // namespace kelvara
