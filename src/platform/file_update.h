// The change of a whole file that guards secrets (the connection settings
// file) and that other writers may change at the same time: read it, change
// it, replace it, with the file's guard kept and no writer's change lost.
//
// Begin follows a symbolic link at the path to the file it names (a chain of
// links to its end), takes an exclusive lock of the kind the log's rotation
// takes (LockFileExclusive: flock on POSIX, LockFileEx on Windows) and reads
// the file.  The lock is held until End or the destructor, so the writers of
// one file change it one after another.  On POSIX the lock is on the file
// itself: a writer that was waiting while another replaced the file finds
// that its locked file is no longer the one at the path, and takes the new
// one.  On Windows a file held open by the waiting writers cannot always be
// renamed over (Wine, Windows before POSIX rename semantics), so
// they wait on a lock file beside it, "<file>.lock", which is never replaced
// and stays.  A missing file is created when `create` is true (on POSIX
// empty and 0600 at once, for the lock; on Windows by Replace, with the
// directory's inherited access rules).
//
// Replace writes the new contents to a temporary file in the directory of the
// file itself (the link's target), never in the link's directory, and puts
// it in the file's place in one step, so a reader sees the old or the new
// file, never a mix and never none:
//  - POSIX: the temporary file (created 0600) gets the replaced file's owner
//    and group where the caller may set them (the owner needs privilege; the
//    group alone is tried next), then the replaced file's mode; a file this
//    update created keeps 0600.  When the group cannot be kept, the mode
//    loses its group bits: the caller's own group never gains access the
//    file did not give it.  Then rename() over the file.
//  - Windows: modes have no meaning there.  The temporary file gets the
//    replaced file's access rules (its DACL, protected or inherited as
//    there) and attributes, then replaces the file by a rename with POSIX
//    semantics where the system has it, else by MoveFileEx, tried again for
//    up to a second while a reader holds the file open.
// A symbolic link stays a link; its target gets the new contents.
//
// A file that Begin created and that was never replaced is removed again by
// End, so a failed change leaves no empty file behind.
#ifndef KELVARA_PLATFORM_FILE_UPDATE_H_
#define KELVARA_PLATFORM_FILE_UPDATE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelvara {

class FileUpdate {
 public:
  FileUpdate() = default;
  ~FileUpdate() { End(); }
  FileUpdate(const FileUpdate&) = delete;
  FileUpdate& operator=(const FileUpdate&) = delete;

  // Locks and reads the file at `path` (ResolveCase, then symbolic links
  // followed).  0, or the errno value: ENOENT for a missing file when
  // `create` is false or its directory does not exist, EISDIR for a
  // directory, EINVAL for anything else that is not a regular file, ELOOP
  // for a chain of links that does not end.
  [[nodiscard]] int Begin(std::string_view path, bool create);
  // The file's own path (behind the links) and its contents when locked.
  const std::string& path() const { return path_; }
  const std::string& contents() const { return contents_; }
  // True when Begin created the file (it did not exist).
  bool created() const { return created_; }
  // After Replace: whether the replaced file's owner and group could be
  // kept (always true on Windows and for a file Begin created).
  bool owner_kept() const { return owner_kept_; }
  bool group_kept() const { return group_kept_; }
  // Replaces the file by `data` as described above; 0 or the errno value.
  // The lock stays held.
  [[nodiscard]] int Replace(std::string_view data);
  // Releases the lock (and removes a file Begin created that was never
  // replaced).  Safe to call more than once.
  void End();

 private:
  struct Closer {
    void operator()(FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<FILE, Closer> lock_;
  std::string path_;
  std::string contents_;
  bool created_ = false;
  bool owner_kept_ = true;
  bool group_kept_ = true;
};

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_FILE_UPDATE_H_
