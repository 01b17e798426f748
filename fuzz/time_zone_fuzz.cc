// The terminal time-zone file: the input is the terminal's name, a zero
// byte, then the file's bytes (an input without a zero byte is the file
// alone, looked up for "T1").
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "terminal/time_zone.h"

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
  // No entry, or one of the accepted zones' offsets (-12 h .. +14 h).
  if (minutes != -1 && (minutes < -720 || minutes > 840 || minutes % 15 != 0)) std::abort();
  return 0;
}
