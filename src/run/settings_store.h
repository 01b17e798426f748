// Settings-file line store: edits a settings file ("[Section]" headers and
// "key=value" lines) as a list of lines, changing or inserting single lines
// and writing the others back unchanged.
#ifndef KELVARA_RUN_SETTINGS_STORE_H_
#define KELVARA_RUN_SETTINGS_STORE_H_

#include <string>
#include <string_view>

#include "run/text.h"

namespace kelvara {

class SettingsStore {
 public:
  // Appends the file's lines (a missing or empty file gives one empty line);
  // the store is then loaded.  Returns 1.
  int SettingsLoad(std::string_view path);
  // Writes the lines with CR LF line ends (through a temporary file renamed
  // over the target) and empties the store.  1 written; 0 refused (a second
  // save without a load in between, or the file cannot be written).
  int SettingsSave(std::string_view path);
  // 1 done; 0 when nothing is loaded.
  int SettingsSetValue(std::string_view section, std::string_view key, std::string_view value);
  // 1 found (position = header index + 1); 0 not found (position = count).
  int SettingsFindSection(std::string_view section, int& position);
  // Inserts text at position; position then points behind it.  Returns 1.
  int SettingsInsertLine(std::string_view text, int& position);

  const StringList& Lines() const { return lines_; }
  bool Loaded() const { return loaded_; }

 private:
  StringList lines_;
  bool loaded_ = false;
  bool saved_ = false;  // the open-file mark: set by a save, cleared by a load
};

}  // namespace kelvara

#endif  // KELVARA_RUN_SETTINGS_STORE_H_
