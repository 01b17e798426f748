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

// The system matches file names without case; what is looked up is the
// spelling the file system keeps for an existing file's last component, as
// on POSIX (archive entries and staged files take that spelling).
std::string ResolveCase(std::string_view path) {
  std::string native = NativePath(path);
  const size_t sep = native.find_last_of("\\/:");
  const std::string_view name = std::string_view(native).substr(sep == std::string::npos ? 0 : sep + 1);
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("*?") != std::string_view::npos)
    return native;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(win::Widen(native).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return native;
  FindClose(find);
  return native.substr(0, sep == std::string::npos ? 0 : sep + 1) + win::Narrow(entry.cFileName);
}

namespace {

// Bytes far beyond any real end of a file that stand for the whole file in
// a lock: Windows locks are mandatory byte ranges, so a lock of the file's
// contents would make other processes' writes fail.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;
constexpr DWORD kRotationLockLow = 0xFFFFFFFEu;  // LockFileExclusive
constexpr DWORD kAppendLockLow = 0xFFFFFFFDu;    // an open for appending

// Waits for the exclusive append lock; it ends when the handle closes.  The
// system appends a write on an append-only handle in one step on a local
// disk, but not everywhere (Wine seeks and writes, a network share may too):
// one appender at a time keeps every line whole.  Without the lock the
// append still works.
void LockForAppends(HANDLE h) {
  OVERLAPPED where{};
  where.Offset = kAppendLockLow;
  where.OffsetHigh = kLockOffsetHigh;
  (void)LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where);  // see above
}

}  // namespace

bool IsAbsolutePath(std::string_view path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
         (path.size() >= 2 && path[1] == ':');
}

std::string AbsolutePath(std::string_view path) {
  // The system resolves "." and ".." by name, against the working directory
  // (of the drive, for a path like "C:x").
  std::wstring wide = win::Widen(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string(path);
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::string(path);
  full.resize(length);
  return win::Narrow(full);
}

bool IsDirectory(std::string_view path) {
  DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
  if (m[0] == 'a') LockForAppends(h);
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
  // Replaces an existing target in one step, as rename() does on POSIX; a
  // target that exists keeps its spelling.
  if (MoveFileExW(win::Widen(from).c_str(), win::Widen(ResolveCase(to)).c_str(),
                  MOVEFILE_REPLACE_EXISTING))
    return 0;
  errno = win::ErrnoFromWindowsError(GetLastError());
  return -1;
}

bool WriteFileAtomically(std::string_view path, std::string_view data) {
  // A file that exists keeps its spelling.
  std::wstring target = win::Widen(ResolveCase(path));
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

}  // namespace

int LockFileExclusive(FILE* f) {
  HANDLE h = HandleOf(f);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED where{};
  // Every caller locks the same byte, which gives the exclusive advisory lock
  // of POSIX flock.
  where.Offset = kRotationLockLow;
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
