#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::string ResolveCase(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty() || Exists(native)) return native;
  size_t slash = native.rfind('/');
  std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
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
  if (matches != 1) return native;
  return (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) + match;
}

FILE* OpenFile(std::string_view path, const char* mode) {
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m += *p;
  std::string resolved = ResolveCase(path);
  // A directory is not a file to read or write (it would open for reading
  // here, but not on the platform the program was made for).
  struct stat st;
  if (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(resolved.c_str(), m.c_str());
}

int RemoveFile(std::string_view path) { return std::remove(ResolveCase(path).c_str()); }

int RenameFile(std::string_view from, std::string_view to) {
  return std::rename(ResolveCase(from).c_str(), ResolveCase(to).c_str());
}

bool WriteFileAtomically(std::string_view path, std::string_view data) {
  std::string target = ResolveCase(path);
  std::string tmpl = target + ".tmpXXXXXX";
  std::string buf = tmpl;
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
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

}  // namespace kelvara
