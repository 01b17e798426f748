#include "support/e2e.h"

#include <cstdint>
#include <cstdio>

namespace kelvara::testing {

Strings With(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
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

Strings DownloadCommands(const std::string& kind, const std::string& typ_text,
                         const std::string& name, const std::string& bytes) {
  return {"DOWNLOAD" + kind + " BEGIN TYP=" + typ_text + " \"" + name + "\" " +
              std::to_string(bytes.size()) + " /C:" + Checksum(name, bytes),
          "DOWNLOAD" + kind + " END " + CrcHex(bytes)};
}

std::string TimeControlHead(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end) {
  return "Typ=" + typ_text + " Exc=\"" + exc + "\" Prof=\"" + profil + "\" Start=\"" + start +
         "\" Ende=\"" + end + "\" VonBis=";
}

std::string TimeControlText(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end, int entries) {
  std::string text = TimeControlHead(typ_text, exc, profil, start, end);
  int day = Weekday(start);
  for (int i = 0; i < entries; ++i) {
    text += std::to_string(day) + "08001800";
    day = day % 7 + 1;
  }
  return text;
}

std::string TimeControlCommand(const std::string& text) {
  return "TIMECTRL " + CrcHex(text) + " " + std::to_string(text.size()) + " " + text;
}

}  // namespace kelvara::testing
