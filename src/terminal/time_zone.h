// Terminal time-zone file: finds the terminal's offset from UTC in
// "termTimeZone.txt" in the working directory.
#ifndef KELVARA_TERMINAL_TIME_ZONE_H_
#define KELVARA_TERMINAL_TIME_ZONE_H_

#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

constexpr const char* kTimeZoneFile = "termTimeZone.txt";

// Minutes east of UTC for one of the 41 accepted zone texts ("UTC-12" ..
// "UTC+14"), exact spelling only.
std::optional<int> ZoneOffsetMinutes(std::string_view zone);

// The offset of the terminal's first entry with an accepted zone text, or -1
// (no file, no such entry).
int LookupTimeZone(const std::string& terminal_name,
                   const std::string& path = kTimeZoneFile);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_TIME_ZONE_H_
