#include "platform/path.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include <fcntl.h>
#include <io.h>

#include "platform/win/wide.h"

namespace kelvara {

// "\" is the system's own separator; "/" is accepted by every call used here.
std::string NativePath(std::string_view path) { return std::string(path); }

// The system matches file names without case: nothing to look up.
std::string ResolveCase(std::string_view path) { return NativePath(path); }

bool IsAbsolutePath(std::string_view path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
         (path.size() >= 2 && path[1] == ':');
}

FILE* OpenFile(std::string_view path, const char* mode) {
  // The modes of fopen.  Reads are binary: text files are read with
  // ReadTextLine, which drops the CR before LF itself, so a file reads the
  // same bytes on every platform.  Writes keep the mode as given: "b" writes
  // bytes exactly, no "b" (the communication log) writes in text mode, LF as
  // CR LF.
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't' && *p != 'b') m += *p;
  const bool binary = std::string_view(mode).find('b') != std::string_view::npos;
  const bool plus = m.find('+') != std::string::npos;
  DWORD access = 0;
  DWORD disposition = 0;
  int flags = 0;
  switch (m.empty() ? '\0' : m[0]) {
    case 'r':
      access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags = plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      disposition = m.find('x') != std::string::npos ? CREATE_NEW : CREATE_ALWAYS;
      flags = plus ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      // Append-only access: the system puts every write at the end of the
      // file in one step, so lines of concurrent runs never overwrite each
      // other (as O_APPEND on POSIX).
      access = FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES |
               (plus ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      flags = _O_APPEND | (plus ? _O_RDWR : _O_WRONLY);
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  const bool read_only = m == "r";
  flags |= (read_only || binary) ? _O_BINARY : _O_TEXT;
  std::wstring wide = win::Widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return nullptr;
  }
  // Every share mode: other runs may read, append to, rename or remove a file
  // while it is open here, as on POSIX (the log is renamed while open, D15).
  HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoFromWindowsError(GetLastError());
    return nullptr;
  }
  // Only files on disk are read: a device (NUL, CON) or a pipe has no size
  // to announce and may never end.
  if (read_only && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    errno = EINVAL;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  std::string crt_mode = m.substr(0, 1) + (plus ? "+" : "") + (flags & _O_BINARY ? "b" : "t");
  FILE* f = _fdopen(fd, crt_mode.c_str());
  if (!f) {
    int error = errno;
    _close(fd);  // closes the handle too
    errno = error;
  }
  return f;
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

namespace {

HANDLE HandleOf(FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

// The one byte that stands for the whole file in a lock: Windows locks are
// mandatory byte ranges, so a lock of the file's contents would make the
// other runs' appends fail.  A byte far beyond any real end of the file is
// locked instead; every run locks the same one, which gives the exclusive
// advisory lock of POSIX flock.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

}  // namespace

int LockFileExclusive(FILE* f) {
  HANDLE h = HandleOf(f);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED where{};
  where.Offset = kLockOffsetLow;
  where.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) return 0;
  return win::ErrnoFromWindowsError(GetLastError());
}

bool IsFileAt(FILE* f, std::string_view path) {
  BY_HANDLE_FILE_INFORMATION open_file;
  if (!GetFileInformationByHandle(HandleOf(f), &open_file)) return false;
  // Opened for nothing but its identity, sharing everything.
  HANDLE named = CreateFileW(win::Widen(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // Wine reports the volume of a file renamed while open as 0; the file
  // index alone still tells the file.
  bool same = GetFileInformationByHandle(named, &info) &&
              (info.dwVolumeSerialNumber == open_file.dwVolumeSerialNumber ||
               open_file.dwVolumeSerialNumber == 0) &&
              info.nFileIndexHigh == open_file.nFileIndexHigh &&
              info.nFileIndexLow == open_file.nFileIndexLow;
  CloseHandle(named);
  return same;
}

}  // namespace kelvara
