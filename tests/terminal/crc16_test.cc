#include "terminal/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace kelvara {
namespace {

// CRC-16/ARC's published check value, and the program's wire spelling of
// CRC values (lower-case hex, no leading zeros).
TEST(Crc16Test, KnownValuesAndWireSpelling) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(check.data(), check.size(), 0), 0xBB3D);
  EXPECT_EQ(Crc16Hex(check), "bb3d");
  EXPECT_EQ(Crc16Hex(""), "0");
  EXPECT_EQ(InlineDataCommand("200SETTIME", "--01022027030405"),
            "200SETTIME " + Crc16Hex("--01022027030405") + " 16 --01022027030405");
}

// The sliced implementation equals the bitwise definition for every length
// around the eight-byte step and for chained pieces.
TEST(Crc16Test, SlicedEqualsBitwiseForAnyLengthAndStart) {
  std::mt19937 random(7);
  std::string data(1031, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 512u, 1031u}) {
    for (uint16_t start : {0x0000, 0xFFFF, 0x1234}) {
      EXPECT_EQ(Crc16(data.data(), length, start), Crc16Bitwise(data.data(), length, start))
          << length << " " << start;
    }
  }
  // A CRC over two pieces, the first's result as the second's start.
  uint16_t whole = Crc16Bitwise(data.data(), data.size(), 0);
  uint16_t first = Crc16(data.data(), 500, 0);
  EXPECT_EQ(Crc16(data.data() + 500, data.size() - 500, first), whole);
}

}  // namespace
}  // namespace kelvara
