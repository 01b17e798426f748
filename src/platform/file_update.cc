#include "platform/file_update.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/path.h"

namespace kelvara {

namespace {

// Links followed at most, as the system's own limit for a path (ELOOP).
constexpr int kMaxLinks = 40;
// A writer that finds its locked file replaced takes the new one; each retry
// means another writer finished, so the bound is never reached in practice.
constexpr int kMaxAttempts = 1000;

// Follows symbolic links at `path` to the file they end in (or to the name a
// dangling link points at, where a new file is created).  0 or errno.
int FollowLinks(std::string& path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return ENOENT;
    if (target[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return ELOOP;
}

}  // namespace

int FileUpdate::Begin(std::string_view path, bool create) {
  End();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string target = ResolveCase(path);
    if (int error = FollowLinks(target); error != 0) return error;
    bool made = false;
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create) {
      fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0600);
      if (fd < 0 && errno == EEXIST) continue;  // another writer created it
      made = fd >= 0;
    }
    if (fd < 0) return errno;
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR
                                               : !S_ISREG(st.st_mode) ? EINVAL
                                                                      : 0;
    FILE* f = error == 0 ? ::fdopen(fd, made ? "r+" : "r") : nullptr;
    if (!f) {
      if (error == 0) error = errno;
      ::close(fd);
      if (made) ::unlink(target.c_str());
      return error;
    }
    lock_.reset(f);
    path_ = target;
    created_ = made;
    if (int rc = LockFileExclusive(f); rc != 0) {
      End();
      return rc;
    }
    // Replaced by another writer while this one waited: take the new file
    // (a file this one created and another replaced is not removed).
    if (!IsFileAt(f, target)) {
      created_ = false;
      End();
      continue;
    }
    contents_.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) contents_.append(buf, n);
    if (std::ferror(f)) {
      error = errno != 0 ? errno : EIO;
      End();
      return error;
    }
    return 0;
  }
  return EAGAIN;
}

int FileUpdate::Replace(std::string_view data) {
  if (!lock_) return EBADF;
  owner_kept_ = group_kept_ = true;
  struct stat st;
  if (::fstat(::fileno(lock_.get()), &st) != 0) return errno;
  std::string temp = path_ + ".tmpXXXXXX";
  int fd = ::mkstemp(temp.data());  // created 0600: nobody else reads it
  if (fd < 0) return errno;
  int error = 0;
  size_t done = 0;
  while (error == 0 && done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  mode_t mode = 0600;
  if (!created_) {
    mode = st.st_mode & 07777;
    // The owner takes privilege to give away; the group alone is allowed
    // for a group the caller belongs to.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      owner_kept_ = ::geteuid() == st.st_uid;
      group_kept_ = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
    }
    if (!group_kept_) mode &= ~static_cast<mode_t>(070);
  }
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  created_ = false;
  return 0;
}

void FileUpdate::End() {
  if (lock_ && created_ && IsFileAt(lock_.get(), path_)) ::unlink(path_.c_str());
  lock_.reset();
  created_ = false;
}

}  // namespace kelvara
