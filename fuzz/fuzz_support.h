// What the fuzz targets share: a private temporary directory for the files
// an input becomes, and a file written from the input's bytes.
//
// The targets touch nothing outside that directory: it is made under
// $TMPDIR (scripts/fuzz.sh points that into the fuzz build) when the
// process first needs it and removed with everything in it when the process
// ends normally.
#ifndef KELVARA_FUZZ_FUZZ_SUPPORT_H_
#define KELVARA_FUZZ_FUZZ_SUPPORT_H_

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/env.h"

namespace kelvara::fuzz {

class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "kelvara-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The process's directory (made once; a fuzz target runs its inputs one
// after the other in one thread).
inline const ScratchDir& Scratch() {
  static const ScratchDir dir;
  return dir;
}

// Writes the bytes as the whole file; aborts when that fails (a broken
// harness, not a finding in the program).
inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// Splits the bytes at every zero byte: the zero-separated fields of an input.
inline std::vector<std::string> SplitAtZero(std::string_view bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t zero = bytes.find('\0', start);
    if (zero == std::string_view::npos) {
      fields.emplace_back(bytes.substr(start));
      return fields;
    }
    fields.emplace_back(bytes.substr(start, zero - start));
    start = zero + 1;
  }
}

// The real files, kept inside the scratch directory: every path names the
// file of its last component there (after the last "/" or "\\"), so a path
// from the input may have any directories but opens nothing elsewhere.  No
// child process, no clock setting, no staging directories.
class ConfinedEnv : public EnvWrapper {
 public:
  ConfinedEnv() : EnvWrapper(Env::Default()) {}

  File OpenFile(std::string_view path, const char* mode) override {
    std::string inside;
    if (!Inside(path, inside)) return nullptr;
    return target().OpenFile(inside, mode);
  }
  bool WriteFileAtomically(std::string_view path, std::string_view data) override {
    std::string inside;
    return Inside(path, inside) && target().WriteFileAtomically(inside, data);
  }
  int RenameFile(std::string_view from, std::string_view to) override {
    std::string a, b;
    if (!Inside(from, a) || !Inside(to, b)) return ENOENT;
    return target().RenameFile(a, b);
  }
  int RemoveFile(std::string_view path) override {
    std::string inside;
    return Inside(path, inside) ? target().RemoveFile(inside) : ENOENT;
  }
  std::string ResolvePath(std::string_view path) override {
    std::string inside;
    return Inside(path, inside) ? inside : std::string();
  }
  bool IsFileAt(FILE* f, std::string_view path) override {
    std::string inside;
    return Inside(path, inside) && target().IsFileAt(f, inside);
  }
  std::string CreateStagingDirectory(std::string_view) override { return std::string(); }
  int RemoveStaleStagingDirectories(std::string_view) override { return 0; }
  int RemoveTree(std::string_view) override { return EPERM; }
  ChildStatus RunChild(const std::vector<std::string>&, int) override { return ChildStatus(); }
  bool SetHostLocalTime(const std::tm&) override { return false; }

 private:
  static bool Inside(std::string_view path, std::string& inside) {
    size_t sep = path.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
      errno = ENOENT;
      return false;
    }
    inside = Scratch().File(name);
    return true;
  }
};

}  // namespace kelvara::fuzz

#endif  // KELVARA_FUZZ_FUZZ_SUPPORT_H_
