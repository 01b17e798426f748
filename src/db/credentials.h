// The connection settings file and its credentials: the file read in pairs
// of lines, each value the hexadecimal text of Blowfish blocks (ECB, key
// "KORVANE", each 32-bit half little-endian).  DbConnect reads the login,
// the password, the data source and the time-outs from it; kelvara-ini and
// kelvara-fleet read and write it too.
#ifndef KELVARA_DB_CREDENTIALS_H_
#define KELVARA_DB_CREDENTIALS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kelvara {

constexpr const char* kIniPath = "..\\..\\Files\\Quorivant.Ini";
constexpr const char* kIniKey = "KORVANE";

// The decrypted value of the first pair taken for (group, key, number), or
// the empty text.
std::string GetIniValue(Env& env, std::string_view group, std::string_view key, int number,
                        const std::string& path);
// The decrypted values of the first pairs taken for each of `keys` (any
// group and number), in their order, from one reading of the file.
std::vector<std::string> GetIniValues(Env& env, const std::vector<std::string_view>& keys,
                                      const std::string& path);

// The settings file is read in pairs of lines with a 200-byte read for line 1
// and a 400-byte read for line 2: a line 1 of more than 198 characters or a
// line 2 of more than 398 (without its line end) is cut, and the rest is read
// as the next line, which puts the following pairs out of step.
constexpr size_t kIniLine1MaxChars = 198;
constexpr size_t kIniLine2MaxChars = 398;

// A line the reads cut: its number (from 1; 0 for none), its length without
// the line end, and the most the read takes of it.
struct IniLongLine {
  size_t number = 0;
  size_t chars = 0;
  size_t limit = 0;
};
// The first line that the reads cut, with the file taken as written (every
// line whole, in pairs), among the lines up to and including the first pair
// whose key is `key`.  None when no pair has that key (a cut line then
// hides nothing of it) or the file cannot be opened.
IniLongLine FindLongIniLine(Env& env, std::string_view key, const std::string& path);

// The keys the connect cannot do without.
constexpr const char* kLoginKey = "LOGIN";
constexpr const char* kPasswordKey = "PASS";
constexpr const char* kDataSourceKey = "DATABASE";

// The settings file as a message names it: its absolute path, spelled as
// the file system keeps an existing file's name.
std::string SettingsFileName(Env& env, const std::string& path);

// What keeps the settings file at `path` from giving the connect its login,
// password and data source, in words, naming the file by SettingsFileName;
// empty when nothing does.  In this order:
//   <file> is missing
//   <file> is missing: the working directory <dir> is not two levels below
//     a site root (kelvara runs in SITE/<bin>/<work>)
//                              (the program's own path, kIniPath, whose
//                              folder ../../Files is not there)
//   <file> is missing: there is no folder <folder>    (another path)
//   <file> is unreadable: <why>
//   <file>: line <n> has <c> characters; the program reads at most <l> of
//     it, so it does not read <KEY>
//   <file> lacks the key(s) <KEY>[, <KEY>...]
//   <file>: the value(s) of <KEY>[, <KEY>...] cannot be decrypted
// A value cannot be decrypted when it is not whole blocks of the program's
// hexadecimal digits, or when its bytes hold no zero byte (every value
// written with the program's encryption ends with one).  An empty value is
// not a problem here.
std::string SettingsFileProblem(Env& env, const std::string& path);

// Decrypts hexadecimal text (16 characters per 8-byte block, halves
// little-endian) and returns the bytes up to the first zero byte.
std::string BlowfishDecryptHex(std::string_view hex, std::string_view key);
// The inverse, for writing settings files: the text padded with zero bytes to
// whole blocks (at least one zero byte), upper-case hexadecimal.
std::string BlowfishEncryptHex(std::string_view text, std::string_view key);

// Decodes n / 2 bytes by the program's digit rule ("A".."F" are c - 55, every
// other character c - 48).
std::string HexToBytes(std::string_view text, size_t n);

}  // namespace kelvara

#endif  // KELVARA_DB_CREDENTIALS_H_
