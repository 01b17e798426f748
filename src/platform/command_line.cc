#include "platform/process.h"

#include <cstdlib>

#include "platform/program_args.h"

// The command-line rules of the Windows C runtime: how the Windows build
// turns the archiver's argument vector into the one command line the system
// takes.  Platform-neutral text work, so both builds test it.

namespace kelvara {

std::string QuoteCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) line += ' ';
    if (i == 0) {
      // The program is taken raw up to a blank: quote it when it holds one.
      bool blank = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
      if (blank) line += '"';
      line += arg;
      if (blank) line += '"';
      continue;
    }
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Inside quotes, backslashes are literal unless a quote follows: double
    // those before a quote (and before the closing quote), escape the quote.
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
        line += '"';
      } else {
        line.append(backslashes, '\\');
        line += c;
      }
      backslashes = 0;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace kelvara
