/*
 * Maps the program's paths onto the POSIX file system, where names are matched by exact bytes.
 * Every entry point first turns "\" into "/". File operations then go through ResolveCase, so
 * opening, removing, renaming, atomic writing and IsFileAt all see the same spelling of a name.
 * OpenFile turns an fopen mode into open flags so that it can open without blocking and check the
 * file type. Only then does it hand the descriptor to fdopen. AbsolutePath works on the text alone
 * and never looks at the file system.
 */
#include "platform/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvara {

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Only the last component is matched without case; the directory part must exist as written.
// Example: with "data\LOG.txt" missing and data/ holding only "log.txt", the result is
// "data/log.txt". With both "log.txt" and "Log.txt" present, the result stays "data/LOG.txt".
std::string ResolveCase(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty() || Exists(native)) return native;
  size_t slash = native.rfind('/');
  std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
  // For "/x" the slash is at index 0, which leaves an empty directory text; the root is meant.
  if (dir.empty()) dir = "/";
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty()) return native;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return native;
  std::string match;
  int matches = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (EqualsIgnoreCase(e->d_name, name)) {
      match = e->d_name;
      ++matches;
    }
  }
  ::closedir(d);
  // With no match, or more than one, the caller works on the name it gave.
  if (matches != 1) return native;
  // The directory part keeps its spelling and its trailing slash; only the name is replaced.
  return (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) + match;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string AbsolutePath(std::string_view path) {
  std::string native = NativePath(path);
  std::string full;
  if (IsAbsolutePath(native)) {
    full = native;
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return native;
    full = std::string(cwd) + "/" + native;
    std::free(cwd);
  }
  // The components by name: "." and empty ones dropped, ".." takes one back
  // (never above the root).
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  // Example: "/a/./b/../c" leaves the parts a and c, giving "/a/c". "/.." leaves none, giving "/".
  return out.empty() ? "/" : out;
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* OpenFile(std::string_view path, const char* mode) {
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m += *p;
  // The open flags of fopen's modes.
  int flags = 0;
  bool plus = m.find('+') != std::string::npos;
  switch (m.empty() ? '\0' : m[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  if (m.find('x') != std::string::npos) flags |= O_EXCL;
  // Only a plain "r" mode equals O_RDONLY here, so the regular-file check below applies to that
  // mode alone.
  const bool read_only = flags == O_RDONLY;
  std::string resolved = ResolveCase(path);
  // Opened without blocking: a FIFO without a writer (or a reader) would
  // otherwise hold the run for ever.
  int fd = ::open(resolved.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    // A directory is not a file to read or write (it would open for reading
    // here, but not on the platform the program was made for).
    error = EISDIR;
  } else if (read_only && !S_ISREG(st.st_mode)) {
    // Only regular files are read: a FIFO or a device (/dev/zero) has no
    // size to announce and may never end or never deliver.
    error = EINVAL;
  }
  if (error == 0) {
    int fl = ::fcntl(fd, F_GETFL);
    // Blocking is switched back on after the checks, so reads and writes through the FILE wait as
    // usual; only the open was kept from waiting.
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) error = errno;
  }
  FILE* f = error == 0 ? ::fdopen(fd, m.c_str()) : nullptr;
  if (!f) {
    // The first failure's errno is saved before close(), which may change errno, and then
    // restored.
    if (error == 0) error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

int RemoveFile(std::string_view path) { return std::remove(ResolveCase(path).c_str()); }

int RenameFile(std::string_view from, std::string_view to) {
  return std::rename(ResolveCase(from).c_str(), ResolveCase(to).c_str());
}

bool WriteFileAtomically(std::string_view path, std::string_view data) {
  std::string target = ResolveCase(path);
  // mkstemp replaces the six X's with a unique suffix. The temporary file sits in the target's
  // directory, so the rename stays on one file system and swaps the file in one step.
  std::string tmpl = target + ".tmpXXXXXX";
  std::string buf = tmpl;
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // An interrupted write is retried, and a partial write advances done for the rest.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file 0600; give it the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(buf.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(buf.c_str());
  return ok;
}

int LockFileExclusive(FILE* f) {
  int fd = ::fileno(f);
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool IsFileAt(FILE* f, std::string_view path) {
  struct stat open_file;
  struct stat named;
  if (::fstat(::fileno(f), &open_file) != 0) return false;
  if (::stat(ResolveCase(path).c_str(), &named) != 0) return false;
  // Device and inode identify a file whatever its name, so a file renamed or replaced since it was
  // opened gives false.
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace kelvara
