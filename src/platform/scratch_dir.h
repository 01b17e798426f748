// ScratchDirectory: a private directory for a tool's passing files (mode
// 0700, a fresh name under $TMPDIR or /tmp), removed with the files directly
// inside it when the object goes.
#ifndef KELVARA_PLATFORM_SCRATCH_DIR_H_
#define KELVARA_PLATFORM_SCRATCH_DIR_H_

#include <string>
#include <string_view>

namespace kelvara {

class ScratchDirectory {
 public:
  // `prefix` starts the directory's name.  path() is empty when it could not
  // be made.
  explicit ScratchDirectory(std::string_view prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes the directory (one level, mode 0755) unless it exists; true when it
// exists afterwards.
bool EnsureDirectory(const std::string& path);

// Makes the directory (one level, mode 0755); false when it exists already
// or cannot be made.
bool MakeNewDirectory(const std::string& path);

// The whole content of a file (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_SCRATCH_DIR_H_
