// kelvara: one job per run against one terminal.
#include "platform/env.h"
#include "platform/exit.h"
#include "platform/stop.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  // Without the handlers a stop signal still ends the run, only without its
  // clean-up.
  (void)kelvara::InstallStopHandlers();
  kelvara::ExitWithResult(kelvara::KelvaraMain(argc, argv, kelvara::Env::Default()));
}
