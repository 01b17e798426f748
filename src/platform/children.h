// Child processes that run side by side, for tools that start many runs at
// once (kelvara-fleet).  RunChild (process.h) starts one program and waits
// for it; a ChildProcess is started, watched through a descriptor together
// with others, signalled and reaped by its owner.
//
// A child
//  - is started from an argument vector: argv[0] is a path (not looked up in
//    PATH), no shell, no rewriting of paths or arguments,
//  - runs in the caller's working directory with the caller's environment,
//    and the variables given to Start set (added, or replacing the caller's),
//  - reads standard input from /dev/null and writes standard output and
//    standard error into the given files (created or truncated, mode 0600),
//  - runs in a process group of its own, so a Ctrl+C at the console reaches
//    only the caller, which decides what its children get,
//  - starts with default signal dispositions and an empty signal mask, and
//    inherits no other descriptor,
//  - gets SIGTERM from the kernel when the caller ends, whatever ends it
//    (platform/spawn.h): a child left without its owner stops as it would on
//    a stop request instead of running on unwatched.
#ifndef KELVARA_PLATFORM_CHILDREN_H_
#define KELVARA_PLATFORM_CHILDREN_H_

#include <string>
#include <vector>

namespace kelvara {

struct ChildEnd {
  bool signaled = false;  // ended by a signal
  int exit_code = 0;      // the exit status 0..255 when it ended by itself
  int signal = 0;         // the signal's number when signaled
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is killed with its process group and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // 0 started; otherwise the errno value (nothing runs).  `variables`:
  // "NAME=value" entries set in the child's environment.
  [[nodiscard]] int Start(const std::vector<std::string>& argv, const std::string& stdout_path,
                          const std::string& stderr_path,
                          const std::vector<std::string>& variables = {});
  bool running() const { return pid_ > 0; }

  // A descriptor that turns readable when the child has ended; -1 when the
  // kernel offers none (the owner then polls TryReap now and then).
  int end_fd() const { return end_fd_; }

  // Sends `signal` to the child itself (not to its group: a child that
  // started a group of its own ends that itself).
  void Signal(int signal) const;
  // SIGKILL to the child's process group and to the child.
  void Kill() const;

  // True once the child has ended: it is reaped and `end` filled.
  [[nodiscard]] bool TryReap(ChildEnd& end);

 private:
  int pid_ = -1;
  int end_fd_ = -1;
};

// Waits until one of `fds` is readable (entries of -1 are skipped) or
// `timeout_ms` has passed (negative: no limit).  Returns the indices of the
// readable ones; empty on time-out or when a signal interrupted the wait.
std::vector<size_t> WaitReadable(const std::vector<int>& fds, int timeout_ms);

// The working directory's absolute path; empty when it cannot be told.
std::string WorkingDirectory();

// The file of the running program itself; empty when it cannot be told.
std::string OwnExecutablePath();

// True when `path` is a file this process may execute.
bool IsExecutableFile(const std::string& path);

// The first executable file `name` in the folders of the PATH variable, as
// the shell would find it (an empty entry is the working directory); empty
// when there is none.
std::string FindOnPath(const std::string& name);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_CHILDREN_H_
