// The terminal time-zone file: the input is the terminal's name, a zero
// byte, then the file's bytes (an input without a zero byte is the file
// alone, looked up for "T1").  The result must be the one the file's rules
// (terminal/time_zone.h) give, worked out here apart from the reader: the
// file cut into lines (CR LF as LF), each line into pieces of 253
// characters, its line feed counted.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "terminal/time_zone.h"

namespace {

std::string Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int Expected(std::string_view file, const std::string& terminal) {
  // CR LF becomes LF; then lines with their LF, then pieces.
  std::string text;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    text += file[i];
  }
  std::vector<std::string> pieces;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    for (size_t p = start; p < end; p += 253) pieces.push_back(text.substr(p, std::min<size_t>(253, end - p)));
    start = end;
  }
  for (std::string piece : pieces) {
    if (piece.size() > 2 && piece.starts_with("--")) continue;
    if (piece.ends_with('\n')) piece.pop_back();
    size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trimmed(std::string_view(piece).substr(0, eq));
    std::string zone = Trimmed(std::string_view(piece).substr(eq + 1));
    if (name.size() > 99 || zone.size() > 99 || Upper(name) != Upper(terminal)) continue;
    if (std::optional<int> minutes = kelvara::ZoneOffsetMinutes(zone)) return *minutes;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvara;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name = "T1";
  size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) {
    name = bytes.substr(0, zero);
    bytes.remove_prefix(zero + 1);
  }
  const std::string path = fuzz::Scratch().File(kTimeZoneFile);
  fuzz::WriteWholeFile(path, bytes);
  int minutes = LookupTimeZone(Env::Default(), name, path);
  if (minutes != Expected(bytes, name)) std::abort();
  return 0;
}
