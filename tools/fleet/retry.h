// The fleet's JSON strings and what a later fleet retries: the retry list
// (a terminal list as --file reads it: the names whose run did not succeed)
// and the terminals a previous --json file names with a state other than
// "ok" (--retry-from).  Both from bytes alone, so they can be tested and
// fuzzed on their own.
#ifndef KELVARA_TOOLS_FLEET_RETRY_H_
#define KELVARA_TOOLS_FLEET_RETRY_H_

#include <string>
#include <string_view>
#include <vector>

#include "fleet.h"
#include "name_list.h"

namespace kelvara::fleet {

// `text` as a JSON string with its quotes: quotes, backslashes and control
// characters escaped; every byte from 0x7F up as \u00XX (the byte's value as
// the code point), so the string gives back the exact bytes (Windows-1252
// names, console text) and the line stays ASCII.
std::string JsonString(std::string_view text);

// True when a line of a terminal list (ParseNameList) reads back as exactly
// this name: not empty, no line end or NUL byte inside, no blank, tab or CR
// at either end, not starting with "#" or a byte-order mark (UTF-8, UTF-16;
// the name may come first in the list).
bool ListableName(std::string_view name);

// The retry list of `runs`: one line per run whose state is not ok (in the
// order of `runs`); a name that a list line cannot hold (ListableName) gets
// a comment line "# not listed, a list line cannot hold the name: <JSON
// string>" instead and is counted in `left_out`.
std::string RetryListText(const std::vector<Run>& runs, size_t& left_out);

// The names of a previous --json file's lines whose "state" is not "ok", in
// the order of the file.  Every non-empty line must be a flat JSON object
// with "terminal" and "state" strings (other keys: strings, numbers, true,
// false, null); otherwise false, nothing appended, `error` set to the line
// and what is wrong.  \u escapes up to \u00FF give that byte, higher ones
// UTF-8.
bool ParseRetryFrom(std::string_view bytes, std::vector<std::string>& names,
                    NameListError& error);

}  // namespace kelvara::fleet

#endif  // KELVARA_TOOLS_FLEET_RETRY_H_
