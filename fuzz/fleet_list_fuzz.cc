// kelvara-fleet's terminal list file: the input is the file's bytes, read by
// the tool's own ReadNameFile.  That reader lives in the tool's main.cc,
// which is compiled into this target with its main() renamed; when the
// reader moves or changes its signature, only the call below follows it.
//
// Checked besides memory safety: every name is non-empty, has no blank,
// tab or CR at either end, no line feed, and does not start with "#".
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define main kelvara_fleet_main
#include "main.cc"
#undef main

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kelvara::fuzz::Scratch().File("terminals.txt");
  kelvara::fuzz::WriteWholeFile(path,
                                std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> names;
  if (!ReadNameFile(path, names)) return 0;
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '#' || name.find('\n') != std::string::npos) std::abort();
    for (char end : {name.front(), name.back()})
      if (end == ' ' || end == '\t' || end == '\r') std::abort();
  }
  return 0;
}
