// Starting a child the way every child of the program starts: directly (no
// shell), in a process group of its own, with default signal dispositions and
// an empty signal mask, standard input from /dev/null and no descriptor
// beyond the standard three.  Used by process.cc and children.cc only.
#ifndef KELVARA_PLATFORM_SPAWN_H_
#define KELVARA_PLATFORM_SPAWN_H_

#include <sys/types.h>

namespace kelvara {

// argv is null-terminated, argv[0] the program's path.  Standard output and
// error go to the given files (created or truncated, mode 0600) or, when a
// path is null, stay the caller's (flushed first).  0 and *pid, or the
// posix_spawn error.
int SpawnInOwnGroup(char* const argv[], const char* stdout_path, const char* stderr_path,
                    pid_t* pid);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_SPAWN_H_
