/*
 * Rebuilds the program's arguments from the process's wide command line, splitting it with
 * CommandLineToArgvW and narrowing each piece with win::Narrow.
 */
#include "platform/program_args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win/wide.h"

namespace kelvara {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If splitting fails, the argv passed in is copied unchanged.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win::Narrow(wide[i]));
  // Freed only after every string has been copied out.
  LocalFree(wide);
  return args;
}

}  // namespace kelvara
