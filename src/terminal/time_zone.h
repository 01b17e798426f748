// Terminal time-zone file: finds the terminal's offset from UTC in
// "termTimeZone.txt" in the working directory.
//
// The file is read in text mode (CR LF and LF alike) in pieces of at most 253
// characters, each piece taken as a line.  A line of more than two characters
// beginning with "--" is a comment; a line without "=" is skipped; any other
// line is an entry "name = zone": the name (trimmed of blanks and tabs) is
// compared with the terminal name without regard to letter case, the zone
// (trimmed) exactly with the accepted zone texts.  An entry whose trimmed
// name or zone is longer than 99 characters is skipped, so a terminal name of
// more than 99 characters never finds an entry.
#ifndef KELVARA_TERMINAL_TIME_ZONE_H_
#define KELVARA_TERMINAL_TIME_ZONE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvara {

constexpr const char* kTimeZoneFile = "termTimeZone.txt";

// Minutes east of UTC for one of the 41 accepted zone texts ("UTC-12" ..
// "UTC+14"), exact spelling only.
std::optional<int> ZoneOffsetMinutes(std::string_view zone);

// The offset of the terminal's first entry with an accepted zone text (its
// entries with other zone texts are passed over), or -1 (no file, no such
// entry).
[[nodiscard]] int LookupTimeZone(Env& env, const std::string& terminal_name,
                   const std::string& path = kTimeZoneFile);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_TIME_ZONE_H_
