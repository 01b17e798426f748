#include "db/product_codes.h"

#include <array>
#include <utility>

#include "db/credentials.h"
#include "db/db_context.h"

namespace kelvara {

namespace {

constexpr std::array<std::string_view, 9> kDefaultProductCodes = {
    "1140-001", "1140-002", "1140-003", "1140-004", "1140-005",
    "1140-006", "1140-007", "1140-008", "1140-009",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The item as it may appear in a log line: control bytes become "?".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

ProductCodes DefaultProductCodes() {
  return ProductCodes(kDefaultProductCodes.begin(), kDefaultProductCodes.end());
}

bool IsProductCode(std::string_view text) {
  if (text.size() != 8 || text[4] != '-') return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 4 && !IsDigit(text[i])) return false;
  return true;
}

bool ParseProductCodes(std::string_view value, ProductCodes& codes, std::string& bad) {
  ProductCodes parsed;
  for (;;) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    if (!IsProductCode(item)) {
      bad = std::string(item);
      return false;
    }
    parsed.emplace_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  codes = std::move(parsed);
  return true;
}

ProductCodeSetting ReadProductCodes(Env& env, const std::string& ini_path) {
  ProductCodeSetting setting;
  // A line the reads cut at or before the key's pair: the program would not
  // read the value as written (a cut line 2 gives the empty value, which
  // would silently mean the built-in codes).
  setting.long_line = FindLongIniLine(env, kProductCodesKey, ini_path);
  if (setting.long_line.number != 0) {
    setting.configured = true;
    const IniLongLine& line = setting.long_line;
    setting.error = std::string(kProductCodesKey) + " (Quorivant.Ini): Zeile " +
                    std::to_string(line.number) + " hat " + std::to_string(line.chars) +
                    " Zeichen, gelesen werden hoechstens " + std::to_string(line.limit);
    return setting;
  }
  std::string value = GetIniValue(env, "", kProductCodesKey, 0, ini_path);
  if (value.empty()) {
    setting.codes = DefaultProductCodes();
    return setting;
  }
  setting.configured = true;
  std::string bad;
  if (!ParseProductCodes(value, setting.codes, bad)) {
    setting.error = "Produktcode \"" + Printable(bad) + "\" in " + kProductCodesKey +
                    " (Quorivant.Ini) hat nicht die Form nnnn-nnn";
  }
  return setting;
}

}  // namespace kelvara
