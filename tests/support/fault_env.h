// FaultInjectionEnv: the real environment with a fault countdown.
//
// Every operation of the chosen kinds is counted; the one whose count is
// `fail_at` fails (with `persist`, every one from then on), as the real
// operation fails: a file that cannot be opened (errno EIO), a write,
// rename or removal that is refused, an archiver that cannot be started, a
// clock that cannot be set.  Each fault that fires is recorded as one line
// "<count> <operation> <path or command>" in the log file, so a sweep knows
// when N has passed the last operation of a run.
//
// The kelvara-faulty test binary runs the whole program on this environment,
// configured from KELVARA_FAULT_AT, KELVARA_FAULT_KINDS (a comma list of
// "file", "child", "clock", "log"; default all), KELVARA_FAULT_PERSIST=1 and
// KELVARA_FAULT_LOG.
#ifndef KELVARA_TESTS_SUPPORT_FAULT_ENV_H_
#define KELVARA_TESTS_SUPPORT_FAULT_ENV_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kelvara::testing {

class FaultInjectionEnv : public EnvWrapper {
 public:
  // kFile: every file operation but the appends to the communication log,
  // which kLog counts on their own (a run makes many).
  enum Kind : unsigned { kFile = 1, kChild = 2, kClock = 4, kLog = 8, kAll = 15 };

  FaultInjectionEnv(Env& target, int fail_at, unsigned kinds, bool persist, std::string log_path)
      : EnvWrapper(target),
        fail_at_(fail_at),
        kinds_(kinds),
        persist_(persist),
        log_path_(std::move(log_path)) {}

  // "file,child,clock,log" -> the kinds named; empty -> kAll.
  static unsigned ParseKinds(std::string_view text);

  File OpenFile(std::string_view path, const char* mode) override;
  bool WriteFileAtomically(std::string_view path, std::string_view data) override;
  int RenameFile(std::string_view from, std::string_view to) override;
  int RemoveFile(std::string_view path) override;
  int LockFile(FILE* f) override;
  std::string CreateStagingDirectory(std::string_view parent) override;
  int RemoveTree(std::string_view path) override;
  ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms) override;
  bool SetHostLocalTime(const std::tm& local) override;

  int count() const { return count_; }

 private:
  // Counts one operation of `kind`; true when it is to fail.
  bool Fails(Kind kind, std::string_view operation, std::string_view what);

  int fail_at_;
  unsigned kinds_;
  bool persist_;
  std::string log_path_;
  int count_ = 0;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_FAULT_ENV_H_
