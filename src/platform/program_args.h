// The program's command-line arguments as Windows-1252 texts, the encoding of
// every text the program handles.  On POSIX these are the bytes of argv as
// given.  On Windows they are taken from the system's UTF-16 command line and
// converted to code page 1252, whatever the machine's ANSI code page.
#ifndef KELVARA_PLATFORM_PROGRAM_ARGS_H_
#define KELVARA_PLATFORM_PROGRAM_ARGS_H_

#include <string>
#include <vector>

namespace kelvara {

// argv[0] included.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The value of the environment variable `name`; empty when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_PROGRAM_ARGS_H_
