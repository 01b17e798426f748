// Windows only: the program's texts are Windows-1252 bytes (docs/manual.md,
// "SQL Server through FreeTDS"); the system's wide-character calls take UTF-16.  Every path
// and command line crosses here, with code page 1252 named explicitly, so the
// program behaves the same whatever the machine's ANSI code page is.
#ifndef KELVARA_PLATFORM_WIN_WIDE_H_
#define KELVARA_PLATFORM_WIN_WIDE_H_

#include <string>
#include <string_view>

namespace kelvara::win {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// errno value for a Windows error code, for the calls whose POSIX twins set
// errno (file open, remove, rename).
int ErrnoFromWindowsError(unsigned long error);

}  // namespace kelvara::win

#endif  // KELVARA_PLATFORM_WIN_WIDE_H_
