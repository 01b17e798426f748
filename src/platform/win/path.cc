#include "platform/path.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/win/wide.h"

namespace kelvara {

// "\" is the system's own separator; "/" is accepted by every call used here.
std::string NativePath(std::string_view path) { return std::string(path); }

// The system matches file names without case: nothing to look up.
std::string ResolveCase(std::string_view path) { return NativePath(path); }

FILE* OpenFile(std::string_view path, const char* mode) {
  // Reads are binary: text files are read with ReadTextLine, which drops the
  // CR before LF itself, so a file reads the same bytes on every platform.
  // Writes keep the mode as given: "b" writes bytes exactly, no "b" (the
  // communication log) writes in text mode, LF as CR LF.
  std::wstring wmode;
  bool read = mode[0] == 'r';
  for (const char* p = mode; *p; ++p) {
    if (*p == 't' && read) continue;
    wmode += static_cast<wchar_t>(*p);
  }
  if (read && wmode.find(L'b') == std::wstring::npos) wmode += L'b';
  std::wstring wide = win::Widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return nullptr;
  }
  return _wfopen(wide.c_str(), wmode.c_str());
}

int RemoveFile(std::string_view path) {
  if (DeleteFileW(win::Widen(path).c_str())) return 0;
  errno = win::ErrnoFromWindowsError(GetLastError());
  return -1;
}

int RenameFile(std::string_view from, std::string_view to) {
  // Replaces an existing target in one step, as rename() does on POSIX.
  if (MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return 0;
  errno = win::ErrnoFromWindowsError(GetLastError());
  return -1;
}

bool WriteFileAtomically(std::string_view path, std::string_view data) {
  std::wstring target = win::Widen(path);
  // A temporary name beside the target that no other process uses at the
  // same time: the process id and a counter of tries.
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".tmp%lu_%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    temp = target + suffix;
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) ok = false;
    done += written;
  }
  if (!CloseHandle(h)) ok = false;
  if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace kelvara
