// ZIP archives read with Info-ZIP's unzip, apart from the archiver the
// program runs.
#ifndef KELVARA_TESTS_SUPPORT_UNZIP_H_
#define KELVARA_TESTS_SUPPORT_UNZIP_H_

#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

// The archive's entry names in archive order ("unzip -Z1"); empty when it
// cannot be read.
std::vector<std::string> ZipEntries(const std::string& path);
// One entry's bytes ("unzip -p"); empty when there is no such entry.
std::string ZipEntry(const std::string& path, const std::string& name);
// Every entry's bytes by name.
std::map<std::string, std::string> ZipContents(const std::string& path);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_UNZIP_H_
