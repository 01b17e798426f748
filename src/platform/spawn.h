// Starting a child the way every child of the program starts: directly (no
// shell), in a process group of its own, with default signal dispositions and
// an empty signal mask, standard input from /dev/null and no descriptor
// beyond the standard three.  Used by process.cc and children.cc only.
//
// A child may be tied to the life of its parent: it gets `parent_death_signal`
// from the kernel when the thread that started it ends, whatever ends it
// (PR_SET_PDEATHSIG, kept across exec), also a SIGKILL of the parent.  The
// setting is made in the child between fork and exec (posix_spawn offers no
// way to make it), and a child whose parent has already died by then ends at
// once instead of running on.  Only the child itself is tied: processes it
// starts are its own affair.
#ifndef KELVARA_PLATFORM_SPAWN_H_
#define KELVARA_PLATFORM_SPAWN_H_

#include <sys/types.h>

namespace kelvara {

// argv is null-terminated, argv[0] the program's path.  Standard output and
// error go to the given files (created or truncated, mode 0600) or, when a
// path is null, stay the caller's (flushed first).  `parent_death_signal`: 0,
// or the signal the child gets when its parent ends.  `envp`: the child's
// environment, null-terminated; null: the caller's.  0 and *pid, or the
// errno value of what failed (nothing runs then).
int SpawnInOwnGroup(char* const argv[], const char* stdout_path, const char* stderr_path,
                    int parent_death_signal, pid_t* pid, char* const envp[] = nullptr);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_SPAWN_H_
