/*
 * On POSIX the arguments are argv's bytes, copied unchanged, argv[0] included.
 */
#include "platform/program_args.h"

namespace kelvara {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kelvara
