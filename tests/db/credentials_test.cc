// Credentials: the hex digit rule, the Blowfish convention (little-endian
// halves over the published cipher), the settings-file lookup and the quoting
// of statement values.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <nettle/blowfish.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "db/sql_text.h"
#include "support/addresses.h"
#include "support/site.h"

namespace {

using kelvara::BlowfishDecryptHex;
using kelvara::BlowfishEncryptHex;
using kelvara::GetIniValue;
using kelvara::HexToBytes;
using kelvara::SqlQuote;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(HexToBytes, OnlyDigitsAndUpperCaseLettersDecodeAsHex) {
  struct Case {
    const char* text;
    size_t n;
    std::string bytes;
  };
  const Case cases[] = {
      {"0A", 2, Bytes({0x0A})},
      {"FF", 2, Bytes({0xFF})},
      {"09AF", 4, Bytes({0x09, 0xAF})},
      // A lower-case letter is c - 48: "a" is 49.
      {"0a", 2, Bytes({0x31})},
      {"a0", 2, Bytes({0x10})},
      {"ff", 2, Bytes({(54 * 16 + 54) % 256})},
      // Any other character is c - 48 as well ("G" 23, ":" 10).
      {"G1", 2, Bytes({(23 * 16 + 1) % 256})},
      {":0", 2, Bytes({0xA0})},
      // n / 2 bytes: an odd last character is not decoded.
      {"ABC", 3, Bytes({0xAB})},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToBytes(c.text, c.n), c.bytes) << c.text;
}

// The published vectors are big-endian; the program's blocks hold each half
// little-endian, so the same block reads with each 4-byte half reversed.
TEST(Blowfish, PublishedVectorsWithLittleEndianHalves) {
  // All-zero key and block: 4EF99745 6198DD78.
  const std::string zero_key(8, '\0');
  EXPECT_EQ(BlowfishEncryptHex("", zero_key), "4597F94E78DD9861");
  // All-ones key and block: 51866FD5 B85ECB8A.  The eight 0xFF bytes fill a
  // block, so a zero block follows for the terminating zero.
  const std::string ones(8, '\xFF');
  std::string hex = BlowfishEncryptHex(ones, ones);
  ASSERT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.substr(0, 16), "D56F86518ACB5EB8");
  // Eight characters decrypted from one block alone are still terminated.
  EXPECT_EQ(BlowfishDecryptHex(hex.substr(0, 16), ones), ones);
  EXPECT_EQ(BlowfishDecryptHex(hex, ones), ones);
}

TEST(Blowfish, RoundTripWithTheProgramKey) {
  const std::string values[] = {"", "a", "sa", "1234567", "12345678", "123456789",
                                "Gr\xF6\xDF" "e; mit Semikolon", std::string(95, 'x')};
  for (const std::string& v : values) {
    std::string hex = BlowfishEncryptHex(v, kelvara::kIniKey);
    // Whole blocks with at least one zero byte, upper-case digits only.
    EXPECT_EQ(hex.size(), (v.size() / 8 + 1) * 16) << v;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(BlowfishDecryptHex(hex, kelvara::kIniKey), v) << v;
  }
  EXPECT_EQ(BlowfishDecryptHex("", kelvara::kIniKey), "");
}

// "KelvaraDSN" encrypted with nettle's Blowfish directly, not through the
// program's encryption (libgcrypt): NettleEncryptHex below makes it on POSIX;
// the Windows build, which has no nettle, checks the recorded value.
constexpr char kIndependentHex[] = "A83F725FDD1D0D312345804A1D210B26";

#ifndef _WIN32
std::string NettleEncryptHex(const std::string& text) {
  std::string plain = text;
  plain.resize((plain.size() / 8 + 1) * 8, '\0');
  blowfish_ctx ctx;
  EXPECT_EQ(blowfish_set_key(&ctx, 7, reinterpret_cast<const uint8_t*>("KORVANE")), 1);
  std::string hex;
  for (size_t pos = 0; pos < plain.size(); pos += 8) {
    uint8_t block[8];
    for (int i = 0; i < 4; ++i) {
      block[i] = static_cast<uint8_t>(plain[pos + 3 - i]);
      block[4 + i] = static_cast<uint8_t>(plain[pos + 7 - i]);
    }
    blowfish_encrypt(&ctx, 8, block, block);
    const uint8_t ordered[8] = {block[3], block[2], block[1], block[0],
                                block[7], block[6], block[5], block[4]};
    char digits[3];
    for (uint8_t b : ordered) {
      std::snprintf(digits, sizeof digits, "%02X", b);
      hex += digits;
    }
  }
  return hex;
}
#endif

TEST(Blowfish, DecryptsAValueMadeIndependently) {
#ifndef _WIN32
  EXPECT_EQ(NettleEncryptHex("KelvaraDSN"), kIndependentHex);
#endif
  EXPECT_EQ(BlowfishDecryptHex(kIndependentHex, kelvara::kIniKey), "KelvaraDSN");
}

TEST(Blowfish, LowerCaseHexDecodesToOtherBytes) {
  const std::string hex = BlowfishEncryptHex("secret", kelvara::kIniKey);
  ASSERT_NE(hex.find_first_of("ABCDEF"), std::string::npos);
  std::string lower = hex;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(BlowfishDecryptHex(lower, kelvara::kIniKey), "secret");
}

class IniFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& content) {
    site_.WriteFile("Files/Quorivant.Ini", content);
    return site_.Path("Files/Quorivant.Ini");
  }
  static std::string Enc(const std::string& v) { return BlowfishEncryptHex(v, kelvara::kIniKey); }

  kelvara::testing::TestSite site_;
};

TEST_F(IniFile, TheKeyDecidesAndEarlierCatchAllPairsAreSkipped) {
  // Pairs with number 0, a non-numeric number or an empty group come first;
  // the LOGIN pair has a group and a nonzero number of its own.
  std::string path = Write(";;\n0;DB_SYSTEM;" + Enc("MSSQL") + "\n" +
                           ";;\nx;PASS;" + Enc("pw") + "\n" +
                           "1;Server;LOGIN\n17;LOGIN;" + Enc("sa") + "\n" +
                           "2;Server;LOGIN\n18;LOGIN;" + Enc("second") + "\n");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, path), "sa");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "PASS", 0, path), "pw");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "DB_SYSTEM", 0, path), "MSSQL");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "DATABASE", 0, path), "");
  // A group or a number asked for narrows the match.
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "Server", "LOGIN", 18, path), "second");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 18, path), "second");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "Server", "LOGIN", 0, path), "sa");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "Other", "LOGIN", 0, path), "");
  // Read once for several keys: the same first pairs, in the keys' order.
  EXPECT_EQ(kelvara::GetIniValues(kelvara::Env::Default(), {"DATABASE", "LOGIN", "DB_SYSTEM", "PASS"}, path),
            (std::vector<std::string>{"", "sa", "MSSQL", "pw"}));
}

TEST_F(IniFile, LineFeedsAndPairing) {
  // A last line 2 without line feed gives the empty value.
  std::string path = Write("1;G;LOGIN\n1;LOGIN;" + Enc("sa") + "\n1;G;PASS\n1;PASS;" + Enc("pw"));
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, path), "sa");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "PASS", 0, path), "");

  // CR LF line ends read like LF.
  path = Write("1;G;LOGIN\r\n1;LOGIN;" + Enc("sa") + "\r\n");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, path), "sa");

  // An odd last line is ignored; a line 2 with one ";" has no key.
  path = Write("1;G;X\n1;" + Enc("v") + "\n1;LOGIN;" + Enc("sa") + "\n");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, path), "");

  // An empty value decrypts to the empty text.
  path = Write("1;G;PASS\n1;PASS;\n");
  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "PASS", 0, path), "");

  EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, site_.Path("Files/missing.ini")), "");
  EXPECT_EQ(kelvara::GetIniValues(kelvara::Env::Default(), {"LOGIN", "PASS"}, site_.Path("Files/missing.ini")),
            (std::vector<std::string>{"", ""}));
}

TEST(SqlQuote, DoublesEverySingleQuote) {
  EXPECT_EQ(SqlQuote(""), "");
  const std::string terminal = kelvara::testing::Address(kelvara::testing::Block::kCredentials, 5);
  EXPECT_EQ(SqlQuote(terminal), terminal);
  EXPECT_EQ(SqlQuote("O'Brien"), "O''Brien");
  EXPECT_EQ(SqlQuote("''"), "''''");
  EXPECT_EQ(SqlQuote("x' OR '1'='1"), "x'' OR ''1''=''1");
}

}  // namespace
