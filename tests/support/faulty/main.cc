// kelvara-faulty: the program on an environment with a fault countdown (see
// support/fault_env.h), for the fault sweep.  Without KELVARA_FAULT_AT it is
// the program itself.
#include <cstdlib>
#include <string>

#include "platform/exit.h"
#include "run/run_sequence.h"
#include "support/fault_env.h"

int main(int argc, char** argv) {
  auto var = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  kelvara::testing::FaultInjectionEnv env(
      kelvara::Env::Default(), std::atoi(var("KELVARA_FAULT_AT").c_str()),
      kelvara::testing::FaultInjectionEnv::ParseKinds(var("KELVARA_FAULT_KINDS")),
      var("KELVARA_FAULT_PERSIST") == "1", var("KELVARA_FAULT_LOG"));
  kelvara::ExitWithResult(kelvara::KelvaraMain(argc, argv, env));
}
