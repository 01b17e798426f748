#include "support/md5.h"

#include <nettle/md5.h>

#include <cstdint>

namespace kelvara::testing {

std::string Md5Hex(const std::string& bytes) {
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, sizeof digest, digest);
  const char* hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string Checksum(const std::string& name, const std::string& bytes) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Md5Hex(lower + bytes);
}

}  // namespace kelvara::testing
