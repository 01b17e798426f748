// A test server run as a child process (the terminal simulator, the TDS
// endpoint): a fresh state directory of its own, the program started with
// its standard output and error into a file there, ready once the program
// says so in its state directory, stopped with SIGTERM (SIGKILL when it does
// not end) by Stop() or the destructor.  The state directory is removed at
// the end unless KELVARA_KEEP_SITES is set.
#ifndef KELVARA_TESTS_SUPPORT_SERVER_PROCESS_H_
#define KELVARA_TESTS_SUPPORT_SERVER_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvara::testing {

class ServerProcess {
 public:
  // `kind` names the state directory (kelvara-<kind>-XXXXXX).
  explicit ServerProcess(const std::string& kind);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `args` (args[0] the program) and waits up to 5 s until `ready`
  // holds.  False when the program could not start, ended, or did not get
  // ready in time (it is stopped then).  True at once when it runs already.
  bool Start(const std::vector<std::string>& args, const std::string& output_file,
             const std::function<bool()>& ready);
  // Stops the program; its exit status, -1 when a signal ended it or it
  // was not running.
  int Stop();
  // Waits up to `timeout_ms` for the program to end by itself: its exit
  // status, -1 after a signal or when not running, -2 when it still runs.
  int WaitExit(int timeout_ms);
  void Signal(int signal) const;
  bool Running() const { return pid_ > 0; }

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string ReadFile(const std::string& relative) const;  // empty when missing

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// The lines of `text` that begin with `prefix`, without it.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_SERVER_PROCESS_H_
