#include "platform/file_update.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "platform/path.h"
#include "platform/win/wide.h"

namespace kelvara {

namespace {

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
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
  // Opening follows symbolic links; the final path names the file behind.
  std::wstring final_path = wide;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND || !create) return win::ErrnoFromWindowsError(error);
  } else {
    int error = GetFileType(h) != FILE_TYPE_DISK ? EINVAL : 0;
    std::wstring resolved = FinalPath(h);
    CloseHandle(h);
    if (error != 0) return error;
    if (!resolved.empty()) final_path = resolved;
  }
  // The lock: a replaced file cannot take the new contents' name on every
  // system while the writers waiting for the lock hold it open, so they wait
  // on a lock file beside it that is never replaced.
  const std::wstring lock_path = final_path + L".lock";
  HANDLE lock = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return win::ErrnoFromWindowsError(error);
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(lock);
    return EMFILE;
  }
  FILE* f = _fdopen(fd, "r+b");
  if (!f) {
    _close(fd);  // closes the handle too
    return EMFILE;
  }
  lock_.reset(f);
  if (int rc = LockFileExclusive(f); rc != 0) {
    End();
    return rc;
  }
  path_ = win::Narrow(final_path);
  // Read under the lock.
  h = CreateFileW(final_path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  contents_.clear();
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND || !create) {
      End();
      return win::ErrnoFromWindowsError(error);
    }
    created_ = true;
    return 0;
  }
  char buf[4096];
  DWORD n = 0;
  BOOL ok;
  while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) contents_.append(buf, n);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (error != 0) {
    End();
    return win::ErrnoFromWindowsError(error);
  }
  return 0;
}

namespace {

// MoveFileEx refused while a reader holds the file: tries, and the pause
// between them.
constexpr int kMoveAttempts = 50;
constexpr DWORD kMoveRetryMs = 20;

// FileRenameInfoEx of FILE_INFO_BY_HANDLE_CLASS (Windows 10 1607 and later;
// the headers name it only for builds that require that version).
constexpr int kFileRenameInfoEx = 22;

// Gives the temporary file `to` the access rules (DACL, protected or
// inherited as on the original) and the attributes of the open file `from`.
// 0 or a Windows error.
DWORD CopyGuard(HANDLE from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &descriptor);
  if (error == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
      what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION;
    error = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) return error;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(from, &info)) return GetLastError();
  FILE_BASIC_INFO basic{};  // zero times: unchanged
  basic.FileAttributes = (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                   FILE_ATTRIBUTE_ARCHIVE |
                                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                         FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) return GetLastError();
  return 0;
}

// Renames the open file `h` over `target` in one step, also while other
// processes hold the target open (the writers waiting for the lock): the
// rename with POSIX semantics, where the system has it;
// false where the system does not have it (older systems, Wine: the caller
// falls back).
bool RenameOpenFileOver(HANDLE h, const std::wstring& target) {
  const size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The Flags of FileRenameInfoEx share the place of ReplaceIfExists.
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.data(), name_bytes);
  if (SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                                 static_cast<DWORD>(buffer.size())))
    return true;
  return false;
}

}  // namespace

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
    h = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  // The new contents take the replaced file's access rules and attributes
  // before they take its name; without them the file is not replaced.  A
  // new file keeps the rules it inherited from its directory.
  if (error == 0 && !created_) {
    HANDLE old = CreateFileW(target.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
      error = GetLastError();
    } else {
      error = CopyGuard(old, h);
      CloseHandle(old);
    }
  }
  const bool renamed = error == 0 && RenameOpenFileOver(h, target);
  if (!CloseHandle(h) && error == 0 && !renamed) error = GetLastError();
  // Without the POSIX rename (older systems, Wine): MoveFileEx replaces in
  // one step too, but is refused while a reader holds the file open for a
  // moment; it is tried again for up to a second.
  for (int attempt = 0; error == 0 && !renamed; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    DWORD move_error = GetLastError();
    if ((move_error != ERROR_ACCESS_DENIED && move_error != ERROR_SHARING_VIOLATION) ||
        attempt >= kMoveAttempts) {
      error = move_error;
      break;
    }
    Sleep(kMoveRetryMs);
  }
  if (error != 0) {
    DeleteFileW(temp.c_str());
    return win::ErrnoFromWindowsError(error);
  }
  created_ = false;
  return 0;
}

void FileUpdate::End() {
  // The file itself is created only by Replace: nothing to remove.
  lock_.reset();
  created_ = false;
}

}  // namespace kelvara
