// A stand-in for a program that runs and fails: exits with the number found
// in the file beside it named like it with ".code" for ".exe" (for example
// bin\zip.code beside bin\zip.exe), 1 when there is none.  A second number
// in the file is a wait in milliseconds before the exit.  The Windows twin
// of the shell-script stand-ins of the POSIX tests.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring code_file(path, n);
  size_t dot = code_file.rfind(L'.');
  if (dot != std::wstring::npos) code_file.resize(dot);
  code_file += L".code";
  int code = 1;
  int wait_ms = 0;
  if (FILE* f = _wfopen(code_file.c_str(), L"rb")) {
    if (std::fscanf(f, "%d %d", &code, &wait_ms) < 1) code = 1;
    std::fclose(f);
  }
  if (wait_ms > 0) Sleep(static_cast<DWORD>(wait_ms));
  return code;
}
