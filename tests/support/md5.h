// MD5 computed apart from the program's checksum code (nettle on POSIX, the
// system's own hash on Windows), for expected values the program's own
// functions must not supply.
#ifndef KELVARA_TESTS_SUPPORT_MD5_H_
#define KELVARA_TESTS_SUPPORT_MD5_H_

#include <string>

namespace kelvara::testing {

// MD5 of the bytes, 32 upper-case hexadecimal digits.
std::string Md5Hex(const std::string& bytes);

// The checksum announced for a file: MD5 over the file name with ASCII
// letters lower-cased (other bytes kept) followed by the contents.
std::string Checksum(const std::string& name, const std::string& bytes);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_MD5_H_
