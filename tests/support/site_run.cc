// The part of TestSite that runs the program, in the end-to-end support: it
// needs the built programs, the rest of the site does not.
#include "support/site.h"

#include "support/process.h"

namespace kelvara::testing {

ProcessResult TestSite::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{program_.empty() ? std::string(KELVARA_BIN) : program_};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = RunProcess(argv, cwd_, env_);
  TakeFailureLine(r);
  return r;
}

std::unique_ptr<ChildProcess> TestSite::Start(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{KELVARA_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(argv, cwd_, env_);
}

}  // namespace kelvara::testing
