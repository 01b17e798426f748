#include "platform/staging.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path.h"

namespace kelvara {

namespace {

// The native directory for names inside it: "" for the working directory,
// otherwise with a trailing "/".
std::string DirectoryPrefix(std::string_view parent) {
  std::string dir = ResolveCase(parent);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The owner pid of a staging directory's name; 0 when the name is not one.
pid_t OwnerOf(std::string_view name) {
  std::string_view prefix = kStagingPrefix;
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool ProcessExists(pid_t pid) {
  // EPERM: it exists, but belongs to someone else.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string CreateStagingDirectory(std::string_view parent) {
  std::string path = DirectoryPrefix(parent) + kStagingPrefix + std::to_string(::getpid()) +
                     "-XXXXXX";
  if (!::mkdtemp(path.data())) return std::string();
  return path + "/";
}

int RemoveStaleStagingDirectories(std::string_view parent, std::time_t now,
                                  int max_age_seconds) {
  const std::string dir = DirectoryPrefix(parent);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    pid_t owner = OwnerOf(e->d_name);
    if (owner <= 0) continue;
    std::string path = dir + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    bool too_old = now - st.st_mtime > max_age_seconds;
    bool orphaned = owner != ::getpid() && !ProcessExists(owner);
    if (too_old || orphaned) stale.push_back(path);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& path : stale)
    if (RemoveTree(path) == 0) ++removed;
  return removed;
}

int RemoveTree(std::string_view path) {
  const std::filesystem::path native(NativePath(path));
  std::error_code ec;
  // A second pass takes what a process that was just ended still created
  // while the first pass ran.
  for (int pass = 0; pass < 2; ++pass) {
    ec.clear();
    std::filesystem::remove_all(native, ec);
    if (!ec) return 0;
  }
  return ec.value() != 0 ? ec.value() : EIO;
}

}  // namespace kelvara
