// Runs a program as a child process and collects its output and exit status.
#ifndef KELVARA_TESTS_SUPPORT_PROCESS_H_
#define KELVARA_TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

namespace kelvara::testing {

struct ProcessResult {
  int exit_status = -1;  // 0..255, or -1 when it did not exit normally
  std::string out;       // standard output, bytes as written
  std::string err;       // standard error
};

// The test's own environment with `env` entries NAME=value added or
// replacing those of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env);

// argv[0] is the program path.  `env` entries NAME=value are added to (or
// replace in) the test's own environment.  Runs in `cwd` (empty: the test's).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env = {});

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_PROCESS_H_
