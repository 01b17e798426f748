// Env: the one seam between the program and the outside world it changes or
// depends on from moment to moment: files (open, atomic write, rename,
// remove, lock, the guarded change of a settings file, staging directories), child processes with a time limit, and
// the host clock (read and set).
//
// Everything above the platform layer reaches these operations through an
// Env&.  The program runs on Env::Default(), the real platform.  EnvWrapper
// forwards every call to another Env; a test derives from it and overrides
// what it wants to disturb (for example: fail the Nth file operation), so the
// real operations still run underneath.
//
// Sockets and the database are not behind this seam: the terminal is reached
// over a real TCP channel (tests use a simulator on loopback), the database
// through the real ODBC stack (tests inject faults inside the SQL engine).
#ifndef KELVARA_PLATFORM_ENV_H_
#define KELVARA_PLATFORM_ENV_H_

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_update.h"
#include "platform/process.h"

namespace kelvara {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
// An open file that closes itself.
using File = std::unique_ptr<FILE, FileCloser>;

class Env {
 public:
  virtual ~Env() = default;

  // The real platform; stateless, shared by the whole process.
  static Env& Default();

  // Opens a file as platform/path.h describes (OpenFile); null on failure
  // with errno set.
  virtual File OpenFile(std::string_view path, const char* mode) = 0;
  // See WriteFileAtomically in platform/path.h; false on failure.
  [[nodiscard]] virtual bool WriteFileAtomically(std::string_view path, std::string_view data) = 0;
  // 0 on success.
  [[nodiscard]] virtual int RenameFile(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual int RemoveFile(std::string_view path) = 0;
  // The path as the file system names it (see ResolveCase in
  // platform/path.h), for handing a file to a child process.
  virtual std::string ResolvePath(std::string_view path) = 0;
  // See LockFileExclusive and IsFileAt in platform/path.h.
  [[nodiscard]] virtual int LockFile(FILE* f) = 0;
  virtual bool IsFileAt(FILE* f, std::string_view path) = 0;
  // See platform/file_update.h: the locked change of a file that guards
  // secrets (Begin and Replace of `update`); 0 or the errno value.
  [[nodiscard]] virtual int BeginFileUpdate(FileUpdate& update, std::string_view path,
                                            bool create) = 0;
  [[nodiscard]] virtual int ReplaceFileUpdate(FileUpdate& update, std::string_view data) = 0;
  // See platform/staging.h: a fresh staging directory inside `parent` (its
  // path with a trailing "/", empty on failure), the removal of stale ones
  // there (how many), and the removal of a whole directory (0 or errno).
  virtual std::string CreateStagingDirectory(std::string_view parent) = 0;
  virtual int RemoveStaleStagingDirectories(std::string_view parent) = 0;
  [[nodiscard]] virtual int RemoveTree(std::string_view path) = 0;
  // See RunChild in platform/process.h.
  virtual ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms) = 0;
  // The current calendar time.
  virtual std::time_t CurrentTime() = 0;
  // See SetHostLocalTime in platform/clock.h; true on success.
  [[nodiscard]] virtual bool SetHostLocalTime(const std::tm& local) = 0;
};

// Forwards every call to `target`.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  File OpenFile(std::string_view path, const char* mode) override {
    return target_.OpenFile(path, mode);
  }
  bool WriteFileAtomically(std::string_view path, std::string_view data) override {
    return target_.WriteFileAtomically(path, data);
  }
  int RenameFile(std::string_view from, std::string_view to) override {
    return target_.RenameFile(from, to);
  }
  int RemoveFile(std::string_view path) override { return target_.RemoveFile(path); }
  std::string ResolvePath(std::string_view path) override { return target_.ResolvePath(path); }
  int LockFile(FILE* f) override { return target_.LockFile(f); }
  bool IsFileAt(FILE* f, std::string_view path) override { return target_.IsFileAt(f, path); }
  int BeginFileUpdate(FileUpdate& update, std::string_view path, bool create) override {
    return target_.BeginFileUpdate(update, path, create);
  }
  int ReplaceFileUpdate(FileUpdate& update, std::string_view data) override {
    return target_.ReplaceFileUpdate(update, data);
  }
  std::string CreateStagingDirectory(std::string_view parent) override {
    return target_.CreateStagingDirectory(parent);
  }
  int RemoveStaleStagingDirectories(std::string_view parent) override {
    return target_.RemoveStaleStagingDirectories(parent);
  }
  int RemoveTree(std::string_view path) override { return target_.RemoveTree(path); }
  ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms) override {
    return target_.RunChild(argv, timeout_ms);
  }
  std::time_t CurrentTime() override { return target_.CurrentTime(); }
  bool SetHostLocalTime(const std::tm& local) override { return target_.SetHostLocalTime(local); }

  Env& target() { return target_; }

 private:
  Env& target_;
};

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_ENV_H_
