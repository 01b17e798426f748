#include "support/e2e.h"

#include <nettle/md5.h>

#include "base/text.h"
#include "terminal/crc16.h"

namespace kelvara::testing {

Strings With(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string CrcHex(const std::string& bytes) {
  return StrFormat("%x", Crc16Bitwise(bytes.data(), bytes.size(), 0));
}

std::string Checksum(const std::string& name, const std::string& bytes) {
  md5_ctx md5;
  md5_init(&md5);
  std::string lower = Lower(name);
  md5_update(&md5, lower.size(), reinterpret_cast<const uint8_t*>(lower.data()));
  md5_update(&md5, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, MD5_DIGEST_SIZE, digest);
  std::string hex;
  for (uint8_t b : digest) hex += StrFormat("%02X", b);
  return hex;
}

Strings DownloadCommands(const std::string& kind, const std::string& typ_text,
                         const std::string& name, const std::string& bytes) {
  return {"DOWNLOAD" + kind + " BEGIN TYP=" + typ_text + " \"" + name + "\" " +
              std::to_string(bytes.size()) + " /C:" + Checksum(name, bytes),
          "DOWNLOAD" + kind + " END " + CrcHex(bytes)};
}

std::string TwoYearsOn(const std::string& ddmmyyyy) {
  return ddmmyyyy.substr(0, 4) + std::to_string(std::stoi(ddmmyyyy.substr(4, 4)) + 2);
}

}  // namespace kelvara::testing
