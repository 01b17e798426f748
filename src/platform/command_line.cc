#include "platform/process.h"

// The command-line rules of the Windows C runtime, shared by both platforms:
// the POSIX build splits the archiver's command line with them, the Windows
// build hands the line to the system as it is and builds one from an
// argument vector.

namespace kelvara {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// argv[0]: raw up to a blank or tab outside quotes, quotes dropped.
size_t TakeProgram(std::string_view line, size_t i, std::string& out) {
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      out += c;
    }
    ++i;
  }
  return i;
}

// One further argument with the backslash and quote rules.
size_t TakeArgument(std::string_view line, size_t i, std::string& out) {
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (!quoted && IsBlank(c)) break;
    if (c == '\\') {
      size_t j = i;
      while (j < line.size() && line[j] == '\\') ++j;
      size_t count = j - i;
      if (j < line.size() && line[j] == '"') {
        out.append(count / 2, '\\');
        if (count % 2 == 1) {
          out += '"';
          i = j + 1;
        } else {
          i = j;  // the quote is handled as a quote below
        }
      } else {
        out.append(count, '\\');
        i = j;
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        out += '"';
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return i;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;
  if (i >= command_line.size()) return args;
  std::string program;
  i = TakeProgram(command_line, i, program);
  args.push_back(std::move(program));
  for (;;) {
    while (i < command_line.size() && IsBlank(command_line[i])) ++i;
    if (i >= command_line.size()) break;
    std::string arg;
    i = TakeArgument(command_line, i, arg);
    args.push_back(std::move(arg));
  }
  return args;
}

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

}  // namespace kelvara
