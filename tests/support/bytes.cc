#include "support/bytes.h"

#include <cstdint>
#include <cstdio>

namespace kelvara::testing {

std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
  return bytes;
}

std::string SourceBytes(const std::string& tag, size_t size) {
  std::string bytes = "MZ" + tag;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

std::string CrcHex(const std::string& bytes) {
  // Reflected polynomial 0xA001, one bit at a time.
  uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", crc);
  return hex;
}

}  // namespace kelvara::testing
