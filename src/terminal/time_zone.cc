#include "terminal/time_zone.h"

#include <cstdio>

#include "platform/path.h"
#include "base/text.h"

namespace kelvara {

namespace {

// Lines are read with a 254-byte buffer: a longer line comes in pieces, each
// treated as a line.
constexpr size_t kLineBufferSize = 254;
// Room for an entry's terminal name and zone text; longer ones skip the line.
constexpr size_t kMaxFieldLength = 99;

struct Zone {
  const char* text;
  int minutes;
};

constexpr Zone kZones[] = {
    {"UTC-12", -720},  {"UTC-11", -660},   {"UTC-10", -600},  {"UTC-9:30", -570},
    {"UTC-9", -540},   {"UTC-8", -480},    {"UTC-7", -420},   {"UTC-6", -360},
    {"UTC-5", -300},   {"UTC-4:30", -270}, {"UTC-4", -240},   {"UTC-3:30", -210},
    {"UTC-3", -180},   {"UTC-2", -120},    {"UTC-1", -60},    {"UTC", 0},
    {"UTC+1", 60},     {"UTC+2", 120},     {"UTC+3", 180},    {"UTC+3:30", 210},
    {"UTC+4", 240},    {"UTC+4:30", 270},  {"UTC+5", 300},    {"UTC+5:30", 330},
    {"UTC+5:45", 345}, {"UTC+6", 360},     {"UTC+6:30", 390}, {"UTC+7", 420},
    {"UTC+8", 480},    {"UTC+8:30", 510},  {"UTC+9", 540},    {"UTC+9:30", 570},
    {"UTC+10", 600},   {"UTC+10:30", 630}, {"UTC+11", 660},   {"UTC+11:30", 690},
    {"UTC+12", 720},   {"UTC+12:45", 765}, {"UTC+13", 780},   {"UTC+13:45", 825},
    {"UTC+14", 840},
};
static_assert(sizeof kZones / sizeof kZones[0] == 41);

// The zone that ends the search even if more entries follow.
constexpr std::string_view kLastZone = "UTC+14";

}  // namespace

std::optional<int> ZoneOffsetMinutes(std::string_view zone) {
  for (const Zone& z : kZones)
    if (zone == z.text) return z.minutes;
  return std::nullopt;
}

int LookupTimeZone(Env& env, const std::string& terminal_name, const std::string& path) {
  std::string key = Upper(terminal_name);
  File file = env.OpenFile(path, "rt");
  FILE* f = file.get();
  if (!f) return -1;

  int result = -1;
  std::string line;
  while (ReadTextLine(f, line, kLineBufferSize)) {
    if (line.size() > 2 && line[0] == '-' && line[1] == '-') continue;  // comment
    size_t lf = line.find('\n');
    if (lf != std::string::npos) line.resize(lf);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;

    std::string name = line.substr(0, eq);
    TrimBoth(name);
    std::string zone = line.substr(eq + 1);
    TrimBoth(zone);
    if (name.size() > kMaxFieldLength || zone.size() > kMaxFieldLength) continue;
    if (Upper(name) != key) continue;

    if (std::optional<int> minutes = ZoneOffsetMinutes(zone)) result = *minutes;
    if (zone == kLastZone || result != -1) break;
  }
  return result;
}

}  // namespace kelvara
