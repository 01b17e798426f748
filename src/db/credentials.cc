#include "db/credentials.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/text.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace kelvara {

namespace {

// Reads of the settings file: line 1 of a pair with a 200-byte read, line 2
// with a 400-byte read.
constexpr size_t kIniLine1Buffer = kIniLine1MaxChars + 2;
constexpr size_t kIniLine2Buffer = kIniLine2MaxChars + 2;
// A read that takes a line whole, however long.
constexpr size_t kWholeLine = static_cast<size_t>(-1);
// The number field before the first ";" of line 2.
constexpr size_t kIniNumberChars = 11;

constexpr size_t kBlockBytes = 8;
constexpr size_t kBlockHexChars = 16;

// The fields of one pair of lines of the settings file.
struct IniPair {
  std::string group;
  int32_t number = 0;
  std::string key;
  std::string value;
};

IniPair ParseIniPair(const std::string& line1, const std::string& line2) {
  IniPair pair;
  // Group: between the first and the second ";" of line 1.
  size_t g1 = line1.find(';');
  if (g1 != std::string::npos) {
    size_t g2 = line1.find(';', g1 + 1);
    if (g2 != std::string::npos) pair.group = line1.substr(g1 + 1, g2 - g1 - 1);
  }
  // Number: before the first ";" of line 2; key: up to the second ";";
  // value: behind the second ";" (or the only one) up to the line feed.
  size_t k1 = line2.find(';');
  std::string number_text = line2.substr(0, k1 == std::string::npos ? line2.size() : k1);
  pair.number = Atoi(SubstringCopy(number_text, 0, kIniNumberChars));
  size_t value_start = std::string::npos;
  if (k1 != std::string::npos) {
    size_t k2 = line2.find(';', k1 + 1);
    if (k2 != std::string::npos) {
      pair.key = line2.substr(k1 + 1, k2 - k1 - 1);
      value_start = k2 + 1;
    } else {
      value_start = k1 + 1;
    }
  }
  size_t lf = line2.find('\n');
  if (value_start != std::string::npos && lf != std::string::npos && lf >= value_start)
    pair.value = line2.substr(value_start, lf - value_start);
  return pair;
}

// The program's blocks hold each 32-bit half little-endian; the cipher
// routine loads and stores them big-endian.  Reversing the four bytes of each
// half converts in either direction.
void ReverseHalves(uint8_t* block) {
  std::reverse(block, block + 4);
  std::reverse(block + 4, block + 8);
}

int DigitValue(unsigned char c) { return (c >= 'A' && c <= 'F') ? c - 55 : c - 48; }

std::string CutAtZero(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

std::string HexToBytes(std::string_view text, size_t n) {
  std::string out;
  out.reserve(n / 2);
  for (size_t i = 0; i < n / 2; ++i) {
    unsigned char h = i * 2 < text.size() ? static_cast<unsigned char>(text[i * 2]) : 0;
    unsigned char l = i * 2 + 1 < text.size() ? static_cast<unsigned char>(text[i * 2 + 1]) : 0;
    out += static_cast<char>(static_cast<unsigned>(DigitValue(h) * 16 + DigitValue(l)) & 0xFF);
  }
  return out;
}

namespace {

// Every block of the value decrypted, zero bytes and all.
std::string DecryptBlocks(Blowfish& cipher, std::string_view hex) {
  std::string out;
  for (size_t pos = 0; pos < hex.size(); pos += kBlockHexChars) {
    // A last group of fewer than 16 characters is completed with "0" digits.
    std::string group(hex.substr(pos, kBlockHexChars));
    group.resize(kBlockHexChars, '0');
    std::string bytes = HexToBytes(group, kBlockHexChars);
    uint8_t block[kBlockBytes];
    std::memcpy(block, bytes.data(), kBlockBytes);
    ReverseHalves(block);
    cipher.Decrypt(block);
    ReverseHalves(block);
    out.append(reinterpret_cast<const char*>(block), kBlockBytes);
  }
  return out;
}

std::string DecryptHexWith(Blowfish& cipher, std::string_view hex) {
  return CutAtZero(DecryptBlocks(cipher, hex));
}

}  // namespace

std::string BlowfishDecryptHex(std::string_view hex, std::string_view key) {
  Blowfish cipher(key);
  return DecryptHexWith(cipher, hex);
}

std::string BlowfishEncryptHex(std::string_view text, std::string_view key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string plain(text);
  plain.resize((plain.size() / kBlockBytes + 1) * kBlockBytes, '\0');
  Blowfish cipher(key);
  std::string hex;
  hex.reserve(plain.size() * 2);
  for (size_t pos = 0; pos < plain.size(); pos += kBlockBytes) {
    uint8_t block[kBlockBytes];
    std::memcpy(block, plain.data() + pos, kBlockBytes);
    ReverseHalves(block);
    cipher.Encrypt(block);
    ReverseHalves(block);
    for (uint8_t b : block) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 0x0F];
    }
  }
  WipeMemory(plain.data(), plain.size());
  return hex;
}

std::string GetIniValue(Env& env, std::string_view group, std::string_view key, int number,
                        const std::string& path) {
  File file = env.OpenFile(path, "rt");
  FILE* f = file.get();
  if (!f) return std::string();
  std::string line1;
  std::string line2;
  std::string value;
  for (;;) {
    ReadTextLine(f, line1, kIniLine1Buffer);
    if (!ReadTextLine(f, line2, kIniLine2Buffer)) break;
    IniPair pair = ParseIniPair(line1, line2);
    // The key decides; a non-empty group and a nonzero number narrow the
    // match only when the caller asks for them.
    bool taken = pair.key == key && (group.empty() || pair.group == group) &&
                 (number == 0 || pair.number == number);
    if (taken) {
      value = BlowfishDecryptHex(pair.value, kIniKey);
      break;
    }
  }
  return value;
}

std::vector<std::string> GetIniValues(Env& env, const std::vector<std::string_view>& keys,
                                      const std::string& path) {
  std::vector<std::string> values(keys.size());
  File file = env.OpenFile(path, "rt");
  FILE* f = file.get();
  if (!f) return values;
  // One key schedule for every value: the key is the same.
  std::optional<Blowfish> cipher;
  std::vector<bool> taken(keys.size(), false);
  size_t left = keys.size();
  std::string line1;
  std::string line2;
  while (left > 0) {
    ReadTextLine(f, line1, kIniLine1Buffer);
    if (!ReadTextLine(f, line2, kIniLine2Buffer)) break;
    IniPair pair = ParseIniPair(line1, line2);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (taken[i] || pair.key != keys[i]) continue;
      if (!cipher) cipher.emplace(kIniKey);
      values[i] = DecryptHexWith(*cipher, pair.value);
      taken[i] = true;
      --left;
    }
  }
  return values;
}

namespace {

// The line without its line end (ReadTextLine has already dropped a CR
// before the LF).
size_t LineChars(const std::string& line) {
  return line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0);
}

}  // namespace

IniLongLine FindLongIniLine(Env& env, std::string_view key, const std::string& path) {
  File file = env.OpenFile(path, "rt");
  FILE* f = file.get();
  if (!f) return IniLongLine();
  IniLongLine first;
  std::string line1;
  std::string line2;
  for (size_t number = 1;; number += 2) {
    if (!ReadTextLine(f, line1, kWholeLine)) break;
    bool has_line2 = ReadTextLine(f, line2, kWholeLine);
    if (first.number == 0 && LineChars(line1) > kIniLine1MaxChars)
      first = {number, LineChars(line1), kIniLine1MaxChars};
    if (first.number == 0 && has_line2 && LineChars(line2) > kIniLine2MaxChars)
      first = {number + 1, LineChars(line2), kIniLine2MaxChars};
    if (!has_line2) break;
    if (ParseIniPair(line1, line2).key == key) return first;
  }
  return IniLongLine();
}

std::string SettingsFileName(Env& env, const std::string& path) {
  return AbsolutePath(env.ResolvePath(path));
}

namespace {

// True when `hex` is what the program's encryption writes: whole blocks of
// the digits 0-9 and A-F whose bytes hold a zero byte (every value written
// ends with one), or nothing at all.
bool IsEncryptedValue(Blowfish& cipher, std::string_view hex) {
  if (hex.empty()) return true;
  if (hex.size() % kBlockHexChars != 0) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  std::string bytes = DecryptBlocks(cipher, hex);
  bool has_zero = bytes.find('\0') != std::string::npos;
  WipeMemory(bytes.data(), bytes.size());
  return has_zero;
}

// The word for one name or for several.
std::string Plural(size_t n, const char* one, const char* more) { return n == 1 ? one : more; }

std::string JoinNames(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Why the settings file cannot be opened for reading (errno of the open).
std::string OpenProblem(Env& env, const std::string& path, int error) {
  const std::string file = SettingsFileName(env, path);
  if (error == ENOENT || error == ENOTDIR) {
    std::string native = NativePath(path);
    size_t slash = native.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    if (IsDirectory(folder)) return file + " is missing";
    if (path == kIniPath)
      return file + " is missing: the working directory " + AbsolutePath(".") +
             " is not two levels below a site root (kelvara runs in SITE/<bin>/<work>)";
    return file + " is missing: there is no folder " + AbsolutePath(folder);
  }
  if (error == EISDIR) return file + " is unreadable: it is a directory";
  if (error == EINVAL) return file + " is unreadable: it is not a regular file";
  return file + " is unreadable: " + std::strerror(error);
}

}  // namespace

std::string SettingsFileProblem(Env& env, const std::string& path) {
  const std::vector<std::string_view> keys = {kLoginKey, kPasswordKey, kDataSourceKey};
  std::vector<std::optional<std::string>> hex(keys.size());
  {
    errno = 0;
    File file = env.OpenFile(path, "rt");
    FILE* f = file.get();
    if (!f) return OpenProblem(env, path, errno != 0 ? errno : ENOENT);
    // The pairs as GetIniValues reads them: the first pair of each key.
    std::string line1;
    std::string line2;
    size_t left = keys.size();
    while (left > 0) {
      ReadTextLine(f, line1, kIniLine1Buffer);
      if (!ReadTextLine(f, line2, kIniLine2Buffer)) break;
      IniPair pair = ParseIniPair(line1, line2);
      for (size_t i = 0; i < keys.size(); ++i) {
        if (hex[i] || pair.key != keys[i]) continue;
        hex[i] = pair.value;
        --left;
      }
    }
  }
  const std::string file = SettingsFileName(env, path);
  // A line the reads cut hides the keys at and after it.
  for (size_t i = 0; i < keys.size(); ++i) {
    IniLongLine line = FindLongIniLine(env, keys[i], path);
    if (line.number == 0) continue;
    return file + ": line " + std::to_string(line.number) + " has " + std::to_string(line.chars) +
           " characters; the program reads at most " + std::to_string(line.limit) +
           " of it, so it does not read " + std::string(keys[i]);
  }
  std::vector<std::string_view> missing;
  for (size_t i = 0; i < keys.size(); ++i)
    if (!hex[i]) missing.push_back(keys[i]);
  if (!missing.empty())
    return file + " lacks the " + Plural(missing.size(), "key ", "keys ") + JoinNames(missing);
  Blowfish cipher(kIniKey);
  std::vector<std::string_view> garbled;
  for (size_t i = 0; i < keys.size(); ++i)
    if (!IsEncryptedValue(cipher, *hex[i])) garbled.push_back(keys[i]);
  if (!garbled.empty())
    return file + ": the " + Plural(garbled.size(), "value of ", "values of ") +
           JoinNames(garbled) + " cannot be decrypted";
  return std::string();
}

}  // namespace kelvara
