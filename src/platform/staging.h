// Staging directories: a run's private directory for the files it builds
// (the download package), beside the files it builds them from.
//
// A staging directory is created inside a given directory (so it lies on the
// same file system) under the name ".kelvara-stage-<pid>-XXXXXX", where <pid>
// is the creating process and XXXXXX is made unique by mkdtemp (on Windows:
// six random letters or digits, tried until a new directory is made).  The run
// removes it with everything in it when it is done.  A run that was killed
// cannot do that; the next run that creates a staging directory in the same
// place removes such a leftover once it is stale: when no process with the
// owner's pid exists any more (on Windows: none that has not ended, asked
// with OpenProcess), or when it is older than a bound.
#ifndef KELVARA_PLATFORM_STAGING_H_
#define KELVARA_PLATFORM_STAGING_H_

#include <ctime>
#include <string>
#include <string_view>

namespace kelvara {

// How long a staging directory whose owner pid is still taken may stay: the
// pid may have been given to another process since.
constexpr int kStaleStagingSeconds = 6 * 3600;

// The name prefix of every staging directory.
constexpr const char* kStagingPrefix = ".kelvara-stage-";

// Creates a fresh staging directory inside `parent` (a path as the program
// writes it, "\" or "/"; empty: the working directory).  Returns its native
// path with a trailing "/" (Windows: "\"), or the empty text on failure
// (errno set).
std::string CreateStagingDirectory(std::string_view parent);

// Removes the stale staging directories inside `parent` (see above; `now`
// and max_age_seconds decide the age).  Returns how many were removed.
int RemoveStaleStagingDirectories(std::string_view parent, std::time_t now,
                                  int max_age_seconds = kStaleStagingSeconds);

// Removes the directory and everything in it; symbolic links (on Windows
// every reparse point, junctions too) are removed, never followed.  0, or
// the errno value of the failure.
[[nodiscard]] int RemoveTree(std::string_view path);

}  // namespace kelvara

#endif  // KELVARA_PLATFORM_STAGING_H_
