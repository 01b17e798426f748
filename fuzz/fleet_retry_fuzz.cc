// kelvara-fleet's --retry-from: the input is a --json file's bytes, read by
// the tool's own reader (ParseRetryFrom, a function of the bytes alone).
//
// Checked besides memory safety: a refused file names a line and hands back
// no name; every name read comes back as itself through a JSON line the fleet
// writes (JsonString) and read again; the retry list of those names
// (RetryListText) read as a terminal list (ParseNameList) gives exactly the
// names a list line can hold (ListableName), in order.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "name_list.h"
#include "retry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvara::fleet;
  std::vector<std::string> names;
  NameListError error;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!ParseRetryFrom(bytes, names, error)) {
    if (!names.empty() || error.line == 0 || error.reason.empty()) std::abort();
    return 0;
  }
  std::vector<Run> runs;
  std::vector<std::string> listable;
  for (const std::string& name : names) {
    std::vector<std::string> again;
    NameListError e;
    std::string line = "{\"terminal\":" + JsonString(name) + ",\"state\":\"failed\"}\n";
    if (!ParseRetryFrom(line, again, e) || again.size() != 1 || again[0] != name) std::abort();
    Run run;
    run.terminal = name;
    run.state = RunState::kFailed;
    runs.push_back(run);
    if (ListableName(name)) listable.push_back(name);
  }
  size_t left_out = 0;
  std::string list = RetryListText(runs, left_out);
  std::vector<std::string> read;
  NameListError e;
  if (!ParseNameList(list, read, e) || read != listable || left_out != names.size() - listable.size())
    std::abort();
  return 0;
}
