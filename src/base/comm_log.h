// Communication log.
//
// CommLog appends one line per call to the plain-text log, opening and closing
// the file each time, and rotates it into the single backup file when it grows
// beyond 10,485,760 bytes.  Many runs append to one log at the same time: a
// line is written with a single write in append mode (lines never interleave
// and none is lost), and a rotation is safe against the other runs (see
// CommLogAppend).
#ifndef KELVARA_BASE_COMM_LOG_H_
#define KELVARA_BASE_COMM_LOG_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvara {

constexpr long kCommLogRotateSize = 10485760;

// Appends `text` and a line feed to the log at `log_path`.  When the file is
// then larger than kCommLogRotateSize it becomes `backup_path`: the run takes
// an exclusive lock of the file it appended to and renames it only while that
// file is still the one at `log_path`, so of several runs that cross the
// threshold together exactly one rotates, and none renames a newer log or
// replaces the backup just made.  The rename replaces a previous backup in
// one step.  A log that cannot be opened loses the line and gives
// kCommLogNotOpened (errno tells why); a lock that cannot be taken leaves the
// log to grow until a later append rotates it.  Otherwise 0, or the close's
// failure.
[[nodiscard]] int CommLogAppend(Env& env, const std::string& log_path, const std::string& backup_path,
                  std::string_view text);

constexpr int kCommLogNotOpened = -2;

// Appends `text` and a line feed to a run's own copy of its log lines: one
// write in append mode, never rotated (a run's lines are few).  0, or
// kCommLogNotOpened.
[[nodiscard]] int RunLogAppend(Env& env, const std::string& path, std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_BASE_COMM_LOG_H_
