// The terminal list file of kelvara-fleet (--file), read from its bytes alone
// (no file access, no state), so that it can be tested and fuzzed on its own.
#ifndef KELVARA_TOOLS_FLEET_NAME_LIST_H_
#define KELVARA_TOOLS_FLEET_NAME_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::fleet {

struct NameListError {
  size_t line = 0;     // 1-based
  std::string reason;  // what is wrong with it
};

// The names of a list: one per line (LF, or CR LF); blanks and tabs around a
// name dropped; empty lines and lines starting with "#" skipped; a UTF-8
// byte-order mark at the very start skipped.  Appends to `names` and returns
// true.  A list that is not text is refused as a whole (false, nothing
// appended, `error` set): one that starts with a UTF-16 byte-order mark
// (line 1), or a line that holds a NUL byte (UTF-16 without a mark has one in
// every character); a name cut at a NUL would run another terminal.
bool ParseNameList(std::string_view bytes, std::vector<std::string>& names, NameListError& error);

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_NAME_LIST_H_
