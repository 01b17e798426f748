// kelvara: one job per run against one terminal.
#include "platform/env.h"
#include "platform/exit.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  kelvara::ExitWithResult(kelvara::KelvaraMain(argc, argv, kelvara::Env::Default()));
}
