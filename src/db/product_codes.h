// The site's product codes: the prefixes whose rows in the product-version
// table decide the data version (SQL_Read_TrmMandant).
//
// A site sets them in the connection settings file as one key, PRODUCT_CODES,
// whose value (stored encrypted like every other value) lists the codes
// separated by commas, without blanks:
//
//   PRODUCT_CODES = 1140-001,1140-002,1140-003
//
// Each code is four digits, a hyphen and three digits.  The list may hold any
// number of codes from one on that fit into a line the program reads whole
// (a line 2 of at most 398 characters: about twenty codes; kelvara-ini
// writes at most ten); the version query gets one condition per code, in the
// order given.  A file without the key (or with an empty value) gives the
// built-in nine codes 1140-001 .. 1140-009.  A line that the program's line
// reads cut, at or before the key's pair, is an error like a malformed code:
// the value would not be read as written.
#ifndef KELVARA_DB_PRODUCT_CODES_H_
#define KELVARA_DB_PRODUCT_CODES_H_

#include <string>
#include <string_view>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "platform/env.h"

namespace kelvara {

using ProductCodes = std::vector<std::string>;

constexpr const char* kProductCodesKey = "PRODUCT_CODES";

// The codes of a site that does not set PRODUCT_CODES.
ProductCodes DefaultProductCodes();

// Four digits, a hyphen and three digits.
bool IsProductCode(std::string_view text);

// Splits a PRODUCT_CODES value at its commas into `codes`.  False when an
// item is not a product code (an empty item included); `bad` is then that
// item and `codes` is left unchanged.
[[nodiscard]] bool ParseProductCodes(std::string_view value, ProductCodes& codes, std::string& bad);

// What the settings file says.
struct ProductCodeSetting {
  // The codes in effect: the configured ones or the defaults; empty when the
  // value is malformed.
  ProductCodes codes;
  // The file sets PRODUCT_CODES (a non-empty value).
  bool configured = false;
  // Not empty: the value is malformed or not read whole.  One line naming
  // the key and the first item that is not a product code (control bytes
  // shown as "?"), or the line that the reads cut.
  std::string error;
  // The line the reads cut (number 0: none).
  IniLongLine long_line;
};

ProductCodeSetting ReadProductCodes(Env& env, const std::string& ini_path);

}  // namespace kelvara

#endif  // KELVARA_DB_PRODUCT_CODES_H_
