/*
 * Reads a settings file into a list of lines, finds or adds sections and key lines in place, and
 * writes the list back through an atomic replace. SettingsSetValue uses SettingsFindSection and
 * SettingsInsertLine, and loaded_ and saved_ control when a set or a save is allowed between
 * loads.
 */
#include "base/settings_store.h"

#include <cstdio>
#include <limits>

#include "platform/path.h"

namespace kelvara {

namespace {

// Lines are read whole.
constexpr size_t kLineBufferSize = std::numeric_limits<size_t>::max();

}  // namespace

int SettingsStore::SettingsLoad(std::string_view path) {
  saved_ = false;
  // This is set before the open, so a missing file still leaves the store loaded and ready for
  // values.
  loaded_ = true;
  File f = env_.OpenFile(path, "r");
  if (!f) {
    lines_.Append("");
    return 1;
  }
  std::string line;
  while (ReadTextLine(f.get(), line, kLineBufferSize)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines_.Append(line);
  }
  if (!lines_.Exists()) lines_.Append("");
  return 1;
}

int SettingsStore::SettingsSave(std::string_view path) {
  if (saved_) return 0;
  std::string data;
  if (lines_.Exists()) {
    for (const std::string& line : lines_.Items()) {
      data += line;
      data += "\r\n";
    }
  }
  if (!env_.WriteFileAtomically(path, data)) return 0;
  saved_ = true;
  loaded_ = false;
  lines_.Destroy();
  return 1;
}

int SettingsStore::SettingsFindSection(std::string_view section, int& position) {
  std::string header = "[" + std::string(section) + "]";
  for (int i = 0; i < lines_.Count(); ++i) {
    const std::string& line = lines_[i];
    // Lines with "=" are skipped, so a value such as "x=[Main]" is not taken as a header; the
    // header may stand anywhere in the line, as in "  [Main] ; note".
    if (line.find('=') == std::string::npos && line.find(header) != std::string::npos) {
      position = i + 1;
      return 1;
    }
  }
  position = lines_.Count();
  return 0;
}

int SettingsStore::SettingsInsertLine(std::string_view text, int& position) {
  lines_.Append("");
  int last = lines_.Count() - 1;
  if (position < 0) position = 0;
  if (position > last) position = last;
  for (int i = last; i > position; --i) lines_[i] = std::move(lines_[i - 1]);
  lines_[position] = std::string(text);
  ++position;
  return 1;
}

int SettingsStore::SettingsSetValue(std::string_view section, std::string_view key,
                                    std::string_view value) {
  if (!loaded_) return 0;
  int position = 0;
  if (!SettingsFindSection(section, position)) {
    // A new section goes to the end, after one empty line.
    if (lines_.Count() > 0 && !lines_[lines_.Count() - 1].empty()) SettingsInsertLine("", position);
    SettingsInsertLine("[" + std::string(section) + "]", position);
  }
  if (key.empty()) return 1;

  // A line break inside the value would end the line and start others.
  std::string entry = std::string(key) + "=" + std::string(value);
  // The loop starts behind the "=", so only line breaks in the value become blanks.
  for (size_t i = key.size() + 1; i < entry.size(); ++i)
    if (entry[i] == '\r' || entry[i] == '\n') entry[i] = ' ';
  int p = position;
  for (; p < lines_.Count(); ++p) {
    std::string line = lines_[p];
    TrimBoth(line);
    if (!line.empty() && line[0] == '[') break;  // the next section
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    TrimRight(name);
    if (name == key) {
      lines_[p] = entry;
      return 1;
    }
  }
  // Keep an empty line that separates this section from the next one.
  if (p > 0 && lines_[p - 1].empty()) --p;
  // Example: in "[A]", "x=1", "", "[B]", a new y stops at "[B]" (p 3), steps back to 2 and is
  // inserted before the empty line.
  SettingsInsertLine(entry, p);
  return 1;
}

}  // namespace kelvara
