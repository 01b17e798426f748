// The settings-line store: the input is the value to set, the section and
// the key, each ended by a zero byte, then the settings file's bytes (zero
// bytes included).  An input with fewer than three zero bytes is the file
// alone, with the program's own section and key ("Settings", "TickerText")
// and the value "Fuzz".
//
// Checked besides memory safety: the lines survive a save and a load
// unchanged, and a set value is on its line after the save, so setting it
// again changes nothing.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/settings_store.h"
#include "fuzz_support.h"

namespace {

using namespace kelvara;

StringList LoadLines(const std::string& path) {
  SettingsStore store(Env::Default());
  (void)store.SettingsLoad(path);
  return store.Lines();
}

bool SameLines(const StringList& a, const StringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string value = "Fuzz";
  std::string section = "Settings";
  std::string key = "TickerText";
  std::string_view file = bytes;
  size_t z1 = bytes.find('\0');
  size_t z2 = z1 == std::string_view::npos ? z1 : bytes.find('\0', z1 + 1);
  size_t z3 = z2 == std::string_view::npos ? z2 : bytes.find('\0', z2 + 1);
  if (z3 != std::string_view::npos) {
    value = bytes.substr(0, z1);
    section = bytes.substr(z1 + 1, z2 - z1 - 1);
    key = bytes.substr(z2 + 1, z3 - z2 - 1);
    file = bytes.substr(z3 + 1);
  }
  // Sections and keys as a caller gives them (the program's are fixed
  // texts): on one line, the section without "=" (a header line has none),
  // the key without "=", blanks or tabs at its ends, and not starting with
  // "[" (lines are found by the trimmed text before their first "=").
  if (section.find_first_of("\r\n=") != std::string::npos ||
      key.find_first_of("\r\n=") != std::string::npos ||
      (!key.empty() && (key.front() == '[' || key.front() == ' ' || key.front() == '\t' ||
                        key.back() == ' ' || key.back() == '\t')))
    return 0;

  const std::string in = fuzz::Scratch().File("in.ini");
  const std::string out = fuzz::Scratch().File("out.ini");
  fuzz::WriteWholeFile(in, file);

  // Loaded, saved and loaded again: the same lines.
  StringList loaded = LoadLines(in);
  {
    SettingsStore store(Env::Default());
    (void)store.SettingsLoad(in);
    if (store.SettingsSave(out) != 1) std::abort();
    if (store.SettingsSave(out) != 0) std::abort();  // saved: refused until a load
  }
  if (!SameLines(LoadLines(out), loaded)) std::abort();

  // A value set, saved and loaded: setting it again changes no line.
  StringList set;
  {
    SettingsStore store(Env::Default());
    (void)store.SettingsLoad(in);
    if (store.SettingsSetValue(section, key, value) != 1) std::abort();
    set = store.Lines();
    if (store.SettingsSave(out) != 1) std::abort();
  }
  StringList reloaded = LoadLines(out);
  if (!SameLines(reloaded, set)) std::abort();
  {
    SettingsStore store(Env::Default());
    (void)store.SettingsLoad(out);
    if (store.SettingsSetValue(section, key, value) != 1) std::abort();
    if (!SameLines(store.Lines(), reloaded)) std::abort();
  }
  return 0;
}
