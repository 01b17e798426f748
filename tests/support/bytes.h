// Byte patterns for the files tests transfer, check or package.
#ifndef KELVARA_TESTS_SUPPORT_BYTES_H_
#define KELVARA_TESTS_SUPPORT_BYTES_H_

#include <cstddef>
#include <string>

namespace kelvara::testing {

// `size` bytes that take every value and do not repeat with the transfer's
// 512-byte block nor with 256: byte i is (i * 131 + i / 509) mod 256.
std::string PatternBytes(size_t size);

// A source file's bytes: "MZ" and the tag, then every byte value in turn
// (i * 7 mod 256) up to `size` bytes; the default spans three 512-byte
// blocks.
std::string SourceBytes(const std::string& tag, size_t size = 1300);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_BYTES_H_
