/*
 * Converts text between Windows-1252 bytes and UTF-16, and maps Windows error codes to errno
 * values. Each conversion first asks for the output length and then converts into a buffer of
 * exactly that size. Both directions use code page 1252 from one shared constant.
 */
#include "platform/win/wide.h"

#include <windows.h>

#include <cerrno>

namespace kelvara::win {

namespace {
constexpr UINT kCodePage = 1252;
}  // namespace

std::wstring Widen(std::string_view text) {
  // Empty input returns at once, because a zero length makes the conversion call fail.
  if (text.empty()) return std::wstring();
  // With no output buffer, the call only returns how many UTF-16 units are needed, so the second
  // call fills exactly n of them.
  int n = MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

int ErrnoFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    // Any code not listed here, such as ERROR_INVALID_HANDLE, becomes EIO.
    default: return EIO;
  }
}

}  // namespace kelvara::win
