// A stand-in for a program that runs and fails: exits with the number found
// in the file beside it named like it with ".code" for ".exe" (for example
// bin\zip.code beside bin\zip.exe), 1 when there is none.  A second number
// in the file is a wait in milliseconds before the exit.  It writes the
// arguments it got (without its own name), each ended by a zero byte, as
// Windows-1252 into the file named like it with ".args".  The Windows twin
// of the shell-script stand-ins of the POSIX tests.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The file beside this program with `extension` for ".exe".
std::wstring Beside(const wchar_t* extension) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path, n);
  size_t dot = file.rfind(L'.');
  if (dot != std::wstring::npos) file.resize(dot);
  return file + extension;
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
  if (FILE* f = _wfopen(Beside(L".code").c_str(), L"rb")) {
    if (std::fscanf(f, "%d %d", &code, &wait_ms) < 1) code = 1;
    std::fclose(f);
  }
  if (wait_ms > 0) Sleep(static_cast<DWORD>(wait_ms));
  return code;
}
