// A stand-in for the archiver: a program that runs and fails, or one that
// takes its time.  It reads the file beside it named like it with ".code"
// for ".exe" (for example bin\zip.code beside bin\zip.exe): "CODE [WAIT_MS
// [PROGRAM]]".  It first writes the arguments it got (without its own name),
// each ended by a zero byte, as Windows-1252 into the file named like it with
// ".args" (so a test sees that it runs), waits WAIT_MS milliseconds, then
// exits with CODE (1 when there is no code file), or, when PROGRAM is given
// (a name beside it), runs PROGRAM with the same arguments and exits with
// its exit code.  The Windows twin of the shell-script stand-ins of the POSIX
// tests.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The file beside this program: named `name`, or like this program with
// `extension` for ".exe".
std::wstring Beside(const wchar_t* extension, const std::wstring& name = L"") {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path, n);
  if (!name.empty()) return file.substr(0, file.find_last_of(L"\\/") + 1) + name;
  size_t dot = file.rfind(L'.');
  if (dot != std::wstring::npos) file.resize(dot);
  return file + extension;
}

// The command line after the program's own name (quotes toggle, no escapes,
// as the C runtime takes argv[0]).
std::wstring ArgumentsOf(const wchar_t* line) {
  bool quoted = false;
  for (; *line; ++line) {
    if (*line == L'"') quoted = !quoted;
    else if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  return line;
}

int Run(const std::wstring& program) {
  std::wstring line = L"\"" + program + L"\"" + ArgumentsOf(GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 127;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 127;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (FILE* f = _wfopen(Beside(L".args").c_str(), L"wb")) {
    for (int i = 1; i < argc; ++i) {
      std::wstring arg(argv[i]);
      std::string bytes(arg.size() * 2 + 1, '\0');
      int n = arg.empty() ? 0
                          : WideCharToMultiByte(1252, 0, arg.data(), static_cast<int>(arg.size()),
                                                bytes.data(), static_cast<int>(bytes.size()),
                                                nullptr, nullptr);
      std::fwrite(bytes.data(), 1, static_cast<size_t>(n), f);
      std::fputc('\0', f);
    }
    std::fclose(f);
  }
  int code = 1;
  int wait_ms = 0;
  char program[MAX_PATH] = "";
  if (FILE* f = _wfopen(Beside(L".code").c_str(), L"rb")) {
    if (std::fscanf(f, "%d %d %259s", &code, &wait_ms, program) < 1) code = 1;
    std::fclose(f);
  }
  if (wait_ms > 0) Sleep(static_cast<DWORD>(wait_ms));
  if (program[0]) return Run(Beside(L"", std::wstring(program, program + std::strlen(program))));
  return code;
}
