/*
 * Reads ZIP archives by running unzip as a child process and taking its standard output.
 * ZipContents lists the entries first and then extracts each one in a separate run.
 */
#include "support/unzip.h"

#include "support/process.h"

namespace kelvara::testing {

std::vector<std::string> ZipEntries(const std::string& path) {
  ProcessResult r = RunProcess({"/usr/bin/unzip", "-Z1", path}, "");
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    // A last name without a newline is still taken, and output that ends in a newline adds no
    // empty name.
    if (nl == std::string::npos) nl = r.out.size();
    names.push_back(r.out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return names;
}

std::string ZipEntry(const std::string& path, const std::string& name) {
  return RunProcess({"/usr/bin/unzip", "-p", path, name}, "").out;
}

std::map<std::string, std::string> ZipContents(const std::string& path) {
  std::map<std::string, std::string> contents;
  // Entries that share a name end up under one key, holding the bytes of the last extraction.
  for (const std::string& name : ZipEntries(path)) contents[name] = ZipEntry(path, name);
  return contents;
}

}  // namespace kelvara::testing
