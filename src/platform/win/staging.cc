#include "platform/staging.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win/wide.h"

namespace kelvara {

namespace {

// The directory for names inside it: "" for the working directory,
// otherwise with a trailing separator.
std::string DirectoryPrefix(std::string_view parent) {
  std::string dir(parent);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

// The owner process id of a staging directory's name; 0 when the name is
// not one.
DWORD OwnerOf(std::string_view name) {
  std::string_view prefix = kStagingPrefix;
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  DWORD pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + static_cast<DWORD>(c - '0');
  }
  return pid;
}

// A process with that id runs: it can be opened (or exists but belongs to
// someone else) and has not ended.
bool ProcessRuns(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return runs;
}

std::time_t ToTime(const FILETIME& t) {
  // 100-ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<std::time_t>(v.QuadPart / 10000000ULL) - 11644473600LL;
}

bool IsDots(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Removes what is in the directory and the directory itself; a link (a
// reparse point) is removed, never followed.  0 or the first Windows error.
DWORD RemoveWide(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return DeleteFileW(path.c_str()) ? 0 : GetLastError();
  DWORD first_error = 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (IsDots(entry.cFileName)) continue;
        DWORD error = RemoveWide(path + L"\\" + entry.cFileName, entry.dwFileAttributes);
        if (error != 0 && first_error == 0) first_error = error;
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  if (!RemoveDirectoryW(path.c_str()) && first_error == 0) first_error = GetLastError();
  return first_error;
}

}  // namespace

std::string CreateStagingDirectory(std::string_view parent) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string base = DirectoryPrefix(parent) + kStagingPrefix +
                           std::to_string(GetCurrentProcessId()) + "-";
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base;
    unsigned long long v = seed + static_cast<unsigned long long>(attempt) * 7919u;
    for (int i = 0; i < 6; ++i, v /= 36) path += kDigits[v % 36];
    if (CreateDirectoryW(win::Widen(path).c_str(), nullptr)) return path + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = win::ErrnoFromWindowsError(GetLastError());
  return std::string();
}

int RemoveStaleStagingDirectories(std::string_view parent, std::time_t now,
                                  int max_age_seconds) {
  const std::string dir = DirectoryPrefix(parent);
  const std::wstring wide_dir = win::Widen(dir);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((wide_dir + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::string> stale;
  do {
    const std::string name = win::Narrow(entry.cFileName);
    DWORD owner = OwnerOf(name);
    if (owner == 0) continue;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    bool too_old = now - ToTime(entry.ftLastWriteTime) > max_age_seconds;
    bool orphaned = owner != GetCurrentProcessId() && !ProcessRuns(owner);
    if (too_old || orphaned) stale.push_back(dir + name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  int removed = 0;
  for (const std::string& path : stale)
    if (RemoveTree(path) == 0) ++removed;
  return removed;
}

int RemoveTree(std::string_view path) {
  std::wstring wide = win::Widen(path);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  DWORD error = 0;
  // A second pass takes what a process that was just ended still created
  // while the first pass ran.
  for (int pass = 0; pass < 2; ++pass) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD missing = GetLastError();
      if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) return 0;
      error = missing;
      continue;
    }
    error = RemoveWide(wide, attributes);
    if (error == 0) return 0;
  }
  return win::ErrnoFromWindowsError(error);
}

}  // namespace kelvara
