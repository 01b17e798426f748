// kelvara-fleet's terminal list file: the input is the file's bytes, read by
// the tool's own reader (ParseNameList, a function of the bytes alone).
//
// Checked besides memory safety: a refused list names a line and hands back
// no name; every name is non-empty, has no blank, tab or CR at either end, no
// line feed and no NUL, and does not start with "#".
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "name_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  kelvara::fleet::NameListError error;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!kelvara::fleet::ParseNameList(bytes, names, error)) {
    if (!names.empty() || error.line == 0 || error.reason.empty()) std::abort();
    return 0;
  }
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '#' || name.find('\n') != std::string::npos ||
        name.find('\0') != std::string::npos)
      std::abort();
    for (char end : {name.front(), name.back()})
      if (end == ' ' || end == '\t' || end == '\r') std::abort();
  }
  return 0;
}
