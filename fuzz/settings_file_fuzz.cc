// The connection settings file and its values: the input is the file's
// bytes.  Its values are read for the keys the program asks for, one by one
// and all in one reading (the two must agree), and PRODUCT_CODES is read and
// checked.  The input's bytes also go straight to the value decoders
// (hexadecimal digits, Blowfish), and a value encrypted the way the settings
// writer does must decrypt to itself.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "db/product_codes.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvara;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Env& env = Env::Default();
  const std::string path = fuzz::Scratch().File("Quorivant.Ini");
  fuzz::WriteWholeFile(path, bytes);

  const std::vector<std::string_view> keys = {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE",
                                              kProductCodesKey};
  std::vector<std::string> values = GetIniValues(env, keys, path);
  if (values.size() != keys.size()) std::abort();
  for (size_t i = 0; i < keys.size(); ++i)
    if (GetIniValue(env, "", keys[i], 0, path) != values[i]) std::abort();

  ProductCodeSetting codes = ReadProductCodes(env, path);
  if (codes.error.empty()) {
    if (codes.codes.empty()) std::abort();
    for (const std::string& code : codes.codes)
      if (!IsProductCode(code)) std::abort();
  } else if (!codes.codes.empty() || !codes.configured) {
    std::abort();
  }

  // The decoders on the raw bytes.
  (void)HexToBytes(bytes, bytes.size());
  (void)HexToBytes(bytes, bytes.size() + 3);
  (void)BlowfishDecryptHex(bytes, kIniKey);
  // Written and read back: the text up to its first zero byte.
  std::string text(bytes.substr(0, bytes.find('\0')));
  if (BlowfishDecryptHex(BlowfishEncryptHex(text, kIniKey), kIniKey) != text) std::abort();
  return 0;
}
