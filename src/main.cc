// kelvara: one job per run against one terminal.
#include "platform/exit.h"
#include "run/arguments.h"
#include "run/run_context.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  kelvara::RunContext ctx;
  if (auto early = kelvara::PrepareArguments(ctx, argc, argv)) kelvara::ExitWithResult(*early);
  kelvara::ExitWithResult(kelvara::RunSequence(ctx));
}
