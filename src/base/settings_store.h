// Settings-file line store: edits a settings file ("[Section]" headers and
// "key=value" lines) as a list of lines, changing or inserting single lines
// and writing the others back unchanged.
//
// Files are read in text mode (a CR before LF is dropped, so CR LF and LF
// files give the same lines), each line whole, whatever its length; lines
// are written whole as well.  A value set by SettingsSetValue stays on its
// line: a CR or LF inside it becomes a blank.
//
// States: empty (initial), loaded (after a load), saved (after a save).
// SettingsSetValue works only while loaded; a save is refused once saved,
// until the next load.
#ifndef KELVARA_BASE_SETTINGS_STORE_H_
#define KELVARA_BASE_SETTINGS_STORE_H_

#include <string>
#include <string_view>

#include "base/string_list.h"
#include "base/text.h"
#include "platform/env.h"

namespace kelvara {

class SettingsStore {
 public:
  explicit SettingsStore(Env& env) : env_(env) {}

  // Appends the file's lines, without their line ends, to what the store
  // holds (a missing, unreadable or empty file gives one empty line); the
  // store is then loaded and a save is allowed again.  Returns 1.
  int SettingsLoad(std::string_view path);
  // Writes the lines, each followed by CR LF (no lines: an empty file),
  // through a temporary file renamed over the target, then empties the store
  // (saved).  1 written; 0 refused: after a save without a load in between,
  // or when the file cannot be written; a failed write leaves the target and
  // the store unchanged, so the save may be tried again.
  [[nodiscard]] int SettingsSave(std::string_view path);
  // Ensures the section (a missing one is appended at the end, after an
  // empty line unless the last line is already empty) and, for a non-empty
  // key, sets key=value: the first line of the section whose part before the
  // first "=" (trimmed) equals the key exactly is replaced; otherwise the line
  // is inserted at the section's end, before an empty line that ends it.
  // Every CR and LF of the value becomes a blank.  1 done; 0 when nothing is
  // loaded.
  [[nodiscard]] int SettingsSetValue(std::string_view section, std::string_view key, std::string_view value);
  // The first line without "=" that contains "[section]" anywhere.  1 found
  // (position = header index + 1); 0 not found (position = count).
  [[nodiscard]] int SettingsFindSection(std::string_view section, int& position);
  // Inserts text at position (held to 0..count); position then points behind
  // it.  Returns 1.
  int SettingsInsertLine(std::string_view text, int& position);

  const StringList& Lines() const { return lines_; }
  bool Loaded() const { return loaded_; }

 private:
  Env& env_;
  StringList lines_;
  bool loaded_ = false;
  bool saved_ = false;  // set by a save, cleared by a load
};

}  // namespace kelvara

#endif  // KELVARA_BASE_SETTINGS_STORE_H_
