// Path and file-name handling: the stand-in for the Windows file system.
//
// The program writes its fixed paths with "\" and receives paths with either
// separator from the command line and the database.  Everything that touches
// the file system goes through this module, which
//  - turns every "\" into "/" (NativePath), and
//  - where a file does not exist under its exact name, looks for a unique
//    case-insensitive match of the last path component in its directory
//    (ResolveCase), as file names are matched on the reference platform.
//
// On Windows (src/platform/win/path.cc) the system does both itself: paths
// keep their "\" and are converted from Windows-1252 to the wide-character
// calls; ResolveCase gives an existing file's last component in the spelling
// the file system keeps.
#ifndef KELVARA_PLATFORM_PATH_H_
#define KELVARA_PLATFORM_PATH_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvara {

// Every "\" becomes "/".
std::string NativePath(std::string_view path);

// NativePath, then the case-insensitive match of the last component when the
// exact name does not exist.  Returns the native path unchanged when there is
// no match or more than one.
std::string ResolveCase(std::string_view path);

// True when the path does not depend on the working directory: it begins
// with "/" (POSIX), or with "\" or "/" or a drive "X:" (Windows).
bool IsAbsolutePath(std::string_view path);

// The path made absolute against the working directory (NativePath first),
// its "." and ".." components resolved by name, as a message shows a file
// ("." gives the working directory).  Symbolic links are not followed.  The
// native path unchanged when the working directory cannot be read.
std::string AbsolutePath(std::string_view path);

// True when the path names a directory (symbolic links followed).
bool IsDirectory(std::string_view path);

// fopen on ResolveCase(path).  Modes as for fopen; "t" is accepted and
// dropped (text mode differs from binary mode only in reading, see
// ReadTextLine).  The open never blocks.  A directory gives null with errno
// EISDIR; opened for reading only, anything but a regular file (a FIFO, a
// device) gives null with errno EINVAL, as a file that cannot be opened.
// Other processes may rename or remove an open file (on Windows too: every
// share mode is granted), and an append ("a") puts each write at the end of
// the file in one step.  On Windows an open for appending also waits for an
// exclusive lock of its own (not the one of LockFileExclusive) and holds it
// until the file is closed: one appender at a time, as not every file
// system under Windows appends in one step (a network share, Wine's).
FILE* OpenFile(std::string_view path, const char* mode);

// Reads like fgets(buffer, buffer_size, f) on a file opened in text mode on
// the reference platform: a CR that stands before LF is dropped, at most
// buffer_size - 1 characters are taken, the LF (if read) is kept.  Returns
// false when nothing could be read (end of file).
bool ReadTextLine(FILE* f, std::string& line, size_t buffer_size);

// remove() and rename() on the resolved paths; 0 on success.
[[nodiscard]] int RemoveFile(std::string_view path);
[[nodiscard]] int RenameFile(std::string_view from, std::string_view to);

// Writes `data` to `path` through a temporary file in the same directory that
// is renamed over the target, so the target is never left half-written.
// Returns false when the temporary file cannot be created or written.
[[nodiscard]] bool WriteFileAtomically(std::string_view path, std::string_view data);

// Takes an exclusive advisory lock of the whole open file, waiting until it
// is granted: flock on POSIX; on Windows LockFileEx of one byte far beyond
// the file's end, which every caller locks (a lock of the contents would make
// other processes' writes fail).  The lock ends when the file is closed.  0
// or the errno value.
[[nodiscard]] int LockFileExclusive(FILE* f);

// True when the resolved `path` names the very file that is open as `f`
// (same device and inode, on Windows the same volume and file index); false
// when the path names no file or another one.
bool IsFileAt(FILE* f, std::string_view path);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_PATH_H_
