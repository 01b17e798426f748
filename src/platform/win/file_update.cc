#include "platform/file_update.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>

#include "platform/path.h"
#include "platform/win/wide.h"

namespace kelvara {

namespace {

// A writer that finds its locked file replaced takes the new one; each retry
// means another writer finished, so the bound is never reached in practice.
constexpr int kMaxAttempts = 1000;

// The path of the open file behind every link, without the "\\?\" the system
// puts before it (a share keeps "\\server\share").
std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

int FileUpdate::Begin(std::string_view path, bool create) {
  End();
  const std::wstring wide = win::Widen(ResolveCase(path));
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Opening follows symbolic links; the final path names the file behind.
    bool made = false;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND && create) {
      h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
      made = h != INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) {
      DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
      return win::ErrnoFromWindowsError(GetLastError());
    }
    std::wstring final_path = FinalPath(h);
    int error = GetFileType(h) != FILE_TYPE_DISK ? EINVAL
                : final_path.empty()             ? win::ErrnoFromWindowsError(GetLastError())
                                                 : 0;
    int fd = error == 0 ? _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                          (made ? _O_RDWR : _O_RDONLY) | _O_BINARY)
                        : -1;
    if (fd < 0) {
      CloseHandle(h);
      if (made) DeleteFileW(wide.c_str());
      return error != 0 ? error : EMFILE;
    }
    FILE* f = _fdopen(fd, made ? "r+b" : "rb");
    if (!f) {
      _close(fd);  // closes the handle too
      if (made) DeleteFileW(final_path.c_str());
      return EMFILE;
    }
    lock_.reset(f);
    path_ = win::Narrow(final_path);
    created_ = made;
    if (int rc = LockFileExclusive(f); rc != 0) {
      End();
      return rc;
    }
    if (!IsFileAt(f, path_)) {
      created_ = false;
      End();
      continue;
    }
    contents_.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) contents_.append(buf, n);
    if (std::ferror(f)) {
      End();
      return EIO;
    }
    return 0;
  }
  return EAGAIN;
}

int FileUpdate::Replace(std::string_view data) {
  if (!lock_) return EBADF;
  owner_kept_ = group_kept_ = true;
  const std::wstring target = win::Widen(path_);
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".tmp%lu_%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    temp = target + suffix;
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return win::ErrnoFromWindowsError(GetLastError());
  }
  if (h == INVALID_HANDLE_VALUE) return EEXIST;
  DWORD error = 0;
  size_t done = 0;
  while (error == 0 && done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0)
      error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    done += written;
  }
  if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
  if (!CloseHandle(h) && error == 0) error = GetLastError();
  // The replaced file's attributes and access control list go to the new
  // contents; the file stays where it is, under its name.
  if (error == 0 && !ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    error = GetLastError();
  if (error != 0) {
    DeleteFileW(temp.c_str());
    return win::ErrnoFromWindowsError(error);
  }
  created_ = false;
  return 0;
}

void FileUpdate::End() {
  if (lock_ && created_ && IsFileAt(lock_.get(), path_)) DeleteFileW(win::Widen(path_).c_str());
  lock_.reset();
  created_ = false;
}

}  // namespace kelvara
