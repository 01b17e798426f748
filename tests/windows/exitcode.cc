// kelvara-exitcode.exe CODE-FILE PROGRAM [ARGS...]
//
// Runs PROGRAM with the rest of the command line exactly as given (same
// standard handles, same working directory), waits for it and writes its
// full 32-bit exit code as a decimal number to CODE-FILE.  Under Wine, a
// Windows program's exit code reaches the Linux side only as its low byte;
// the end-to-end tests (tests/support/process.cc) read the file instead.
// Exits with the program's exit code, or 255 when it could not be run.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Skips one command-line token by the rules of the program name (quotes
// toggle, no escapes: no token here holds a quote) and the blanks after it.
const wchar_t* SkipToken(const wchar_t* p) {
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == L'"') quoted = !quoted;
    else if (!quoted && (*p == L' ' || *p == L'\t')) break;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

BOOL WINAPI IgnoreStop(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kelvara-exitcode CODE-FILE PROGRAM [ARGS...]\n");
    return 255;
  }
  // A Ctrl+C (under Wine: SIGINT to the process group) is for the program;
  // the launcher waits on for its exit code.
  SetConsoleCtrlHandler(IgnoreStop, TRUE);
  std::wstring line = SkipToken(SkipToken(GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "kelvara-exitcode: cannot start the program (%lu)\n", GetLastError());
    return 255;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  FILE* f = _wfopen(argv[1], L"wb");
  if (!f) return 255;
  std::fprintf(f, "%d\n", static_cast<int>(code));
  std::fclose(f);
  return static_cast<int>(code);
}
