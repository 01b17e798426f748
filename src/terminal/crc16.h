// CRC-16/ARC (reflected polynomial 0xA001, no final exclusive-or) with a
// caller-supplied start value: the integrity check of file transfers and of
// the inline-data commands.  A CRC over several pieces is computed by passing
// one piece's result as the next piece's start value.
#ifndef KELVARA_TERMINAL_CRC16_H_
#define KELVARA_TERMINAL_CRC16_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara {

// Sliced table implementation (eight bytes per step).
uint16_t Crc16(const void* data, size_t length, uint16_t start);
// The bitwise definition, for checking the sliced one.
uint16_t Crc16Bitwise(const void* data, size_t length, uint16_t start);

// CRC of the text with start 0, as lower-case hexadecimal without leading
// zeros ("%x").
std::string Crc16Hex(std::string_view text);

// The inline-data form of a command: `verb` + " " + CRC + " " + length + " " +
// data (CRC as Crc16Hex, length in decimal).
std::string InlineDataCommand(std::string_view verb, std::string_view data);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CRC16_H_
