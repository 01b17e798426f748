/*
 * Binds each Env operation to the platform free function with the same role. Code written against
 * Env& therefore reaches the real files, children and clock through PlatformEnv. Env::Default
 * hands out one function-local static, built on first use and shared by the whole process.
 */
#include "platform/env.h"

#include "platform/clock.h"
#include "platform/path.h"
#include "platform/staging.h"

namespace kelvara {

namespace {

class PlatformEnv final : public Env {
 public:
  File OpenFile(std::string_view path, const char* mode) override {
    return File(kelvara::OpenFile(path, mode));
  }
  bool WriteFileAtomically(std::string_view path, std::string_view data) override {
    return kelvara::WriteFileAtomically(path, data);
  }
  int RenameFile(std::string_view from, std::string_view to) override {
    return kelvara::RenameFile(from, to);
  }
  int RemoveFile(std::string_view path) override { return kelvara::RemoveFile(path); }
  std::string ResolvePath(std::string_view path) override { return ResolveCase(path); }
  int LockFile(FILE* f) override { return LockFileExclusive(f); }
  bool IsFileAt(FILE* f, std::string_view path) override { return kelvara::IsFileAt(f, path); }
  int BeginFileUpdate(FileUpdate& update, std::string_view path, bool create) override {
    // FileUpdate does the work itself. Routing it through Env lets a test fail Begin or Replace
    // without touching the file.
    return update.Begin(path, create);
  }
  int ReplaceFileUpdate(FileUpdate& update, std::string_view data) override {
    return update.Replace(data);
  }
  std::string CreateStagingDirectory(std::string_view parent) override {
    return kelvara::CreateStagingDirectory(parent);
  }
  int RemoveStaleStagingDirectories(std::string_view parent) override {
    // The age reference comes from kelvara::CurrentTime directly, not from this Env's CurrentTime.
    return kelvara::RemoveStaleStagingDirectories(parent, kelvara::CurrentTime());
  }
  int RemoveTree(std::string_view path) override { return kelvara::RemoveTree(path); }
  ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms) override {
    return kelvara::RunChild(argv, timeout_ms);
  }
  std::time_t CurrentTime() override { return kelvara::CurrentTime(); }
  bool SetHostLocalTime(const std::tm& local) override { return kelvara::SetHostLocalTime(local); }
};

}  // namespace

Env& Env::Default() {
  static PlatformEnv env;
  return env;
}

}  // namespace kelvara
