// kelvara: one job per run against one terminal.
#include <string>
#include <vector>

#include "base/console.h"
#include "platform/env.h"
#include "platform/exit.h"
#include "platform/program_args.h"
#include "platform/stop.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  // Without the handlers a stop signal still ends the run, only without its
  // clean-up.
  (void)kelvara::InstallStopHandlers();
  std::vector<std::string> args = kelvara::ProgramArguments(argc, argv);
  // "--version" as the only argument prints the release; any other command
  // line is a job, checked as always.
  if (args.size() == 2 && args[1] == "--version") {
    kelvara::ConsoleWrite("kelvara " KELVARA_VERSION "\n");
    kelvara::ExitWithResult(0);
  }
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  kelvara::ExitWithResult(kelvara::KelvaraMain(static_cast<int>(args.size()), pointers.data(),
                                               kelvara::Env::Default()));
}
