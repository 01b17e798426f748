/*
 * Computes CRC-16/ARC. Eight 256-entry lookup tables are built at compile time, and the sliced
 * Crc16 uses them to consume eight bytes per step. Crc16Bitwise gives the same value bit by bit.
 * The hexadecimal and inline-command helpers are built on Crc16.
 */
#include "terminal/crc16.h"

#include <array>
#include <cstring>

#include "base/text.h"

namespace kelvara {

namespace {

using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    t[0][i] = crc;
  }
  // t[s][i] is t[0][i] advanced by s further zero bytes, so one lookup covers a byte that still
  // has s bytes behind it in the eight-byte block.
  for (unsigned i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s)
      t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t Crc16(const void* data, size_t length, uint16_t start) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t crc = start;
  while (length >= 8) {
    // The 16-bit CRC only overlaps the first two bytes (low byte into p[0]); p[0] has seven bytes
    // behind it and so uses kTables[7].
    uint32_t lo = (p[0] | (p[1] << 8)) ^ crc;
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][p[2]] ^
          kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
          kTables[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return static_cast<uint16_t>(crc);
}

uint16_t Crc16Bitwise(const void* data, size_t length, uint16_t start) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint16_t crc = start;
  for (size_t i = 0; i < length; ++i) {
    unsigned b = p[i];
    for (int k = 0; k < 8; ++k) {
      if ((b ^ crc) & 1)
        crc = static_cast<uint16_t>((crc >> 1) ^ 0xA001);
      else
        crc = static_cast<uint16_t>(crc >> 1);
      b >>= 1;
    }
  }
  return crc;
}

std::string Crc16Hex(std::string_view text) {
  // No zero padding: a CRC of 0x0A3F gives "a3f", so the text's length varies.
  return StrFormat("%x", Crc16(text.data(), text.size(), 0));
}

std::string InlineDataCommand(std::string_view verb, std::string_view data) {
  std::string out(verb);
  out += ' ';
  out += Crc16Hex(data);
  out += ' ';
  out += std::to_string(data.size());
  out += ' ';
  out += data;
  return out;
}

}  // namespace kelvara
