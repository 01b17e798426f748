/*
 * Wraps an environment so that file, log, child and clock operations can be made to fail on a
 * chosen call. Each wrapped operation first asks Fails, which counts only calls of the selected
 * kinds and fails the fail_at_-th, or, with persist_, that one and every later one. A failure is
 * appended to the fault log and reported as that operation's failure value without calling the
 * wrapped environment. All other calls pass straight to EnvWrapper.
 */
#include "support/fault_env.h"

#include <cerrno>
#include <fstream>

namespace kelvara::testing {

unsigned FaultInjectionEnv::ParseKinds(std::string_view text) {
  // An empty text selects every kind; otherwise words are matched as substrings, so "file,log"
  // selects two kinds and a text matching none selects nothing.
  if (text.empty()) return kAll;
  unsigned kinds = 0;
  if (text.find("file") != std::string_view::npos) kinds |= kFile;
  if (text.find("child") != std::string_view::npos) kinds |= kChild;
  if (text.find("clock") != std::string_view::npos) kinds |= kClock;
  if (text.find("log") != std::string_view::npos) kinds |= kLog;
  return kinds;
}

bool FaultInjectionEnv::Fails(Kind kind, std::string_view operation, std::string_view what) {
  // Calls of unselected kinds, or any call while fail_at_ is zero or below, leave the counter
  // untouched.
  if (!(kinds_ & kind) || fail_at_ <= 0) return false;
  ++count_;
  // With fail_at_ 3, calls 1 and 2 pass and call 3 fails; with persist_, calls 4 onward fail too.
  if (count_ != fail_at_ && !(persist_ && count_ > fail_at_)) return false;
  if (!log_path_.empty()) {
    // The log of the faults is the test's, not the program's: written
    // directly, never through the environment under test.
    // Binary: the same bytes on Windows, where the sweep reads them too.
    std::ofstream(log_path_, std::ios::app | std::ios::binary)
        << count_ << ' ' << operation << ' ' << what << '\n';
  }
  return true;
}

File FaultInjectionEnv::OpenFile(std::string_view path, const char* mode) {
  // Opens whose mode contains 'a' count as log operations, all others as file operations.
  const bool append = std::string_view(mode).find('a') != std::string_view::npos;
  if (Fails(append ? kLog : kFile, std::string("open-") + mode, path)) {
    // errno is set so that the caller sees an I/O error alongside the null handle.
    errno = EIO;
    return nullptr;
  }
  return EnvWrapper::OpenFile(path, mode);
}

bool FaultInjectionEnv::WriteFileAtomically(std::string_view path, std::string_view data) {
  if (Fails(kFile, "write", path)) return false;
  return EnvWrapper::WriteFileAtomically(path, data);
}

int FaultInjectionEnv::RenameFile(std::string_view from, std::string_view to) {
  if (Fails(kFile, "rename", from)) return -1;
  return EnvWrapper::RenameFile(from, to);
}

int FaultInjectionEnv::RemoveFile(std::string_view path) {
  if (Fails(kFile, "remove", path)) return -1;
  return EnvWrapper::RemoveFile(path);
}

int FaultInjectionEnv::LockFile(FILE* f) {
  if (Fails(kFile, "lock", "")) return -1;
  return EnvWrapper::LockFile(f);
}

std::string FaultInjectionEnv::CreateStagingDirectory(std::string_view parent) {
  if (Fails(kFile, "mkdir", parent)) return std::string();
  return EnvWrapper::CreateStagingDirectory(parent);
}

int FaultInjectionEnv::RemoveTree(std::string_view path) {
  if (Fails(kFile, "remove-tree", path)) return -1;
  return EnvWrapper::RemoveTree(path);
}

ChildStatus FaultInjectionEnv::RunChild(const std::vector<std::string>& argv, int timeout_ms) {
  std::string line;
  // The argv is joined with spaces only so that the fault log can name the child.
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  if (Fails(kChild, "child", line)) {
    ChildStatus st;
    // The child is reported as never started, with EAGAIN, and is not run.
    st.outcome = ChildStatus::Outcome::kNotStarted;
    st.error = EAGAIN;
    return st;
  }
  return EnvWrapper::RunChild(argv, timeout_ms);
}

bool FaultInjectionEnv::SetHostLocalTime(const std::tm& local) {
  if (Fails(kClock, "clock", "")) return false;
  return EnvWrapper::SetHostLocalTime(local);
}

}  // namespace kelvara::testing
