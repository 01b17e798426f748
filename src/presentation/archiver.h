// The archiver: the external program "..\zip.exe" that packs the files of a
// package, started from an argument vector and waited for with a time limit.
#ifndef KELVARA_PRESENTATION_ARCHIVER_H_
#define KELVARA_PRESENTATION_ARCHIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kelvara {

constexpr int kArchiverTimeoutMs = 300000;
constexpr const char* kArchiver = "..\\zip.exe";

// Runs the program argv[0] with the arguments argv (no shell, no command-line
// text) and waits at most timeout_ms.  The exit code; -1 when it cannot be
// started, the wait failed or it was ended by a signal; -99 after a time-out
// (the child and its process group are killed).  A stop signal during the
// wait kills the process group and throws RunStopped (base/job.h).
// Console: "Programm konnte nicht ausgefuehrt werden \n",
// "Timeout : Programm abgebrochen \n", always "Programm beendet \n".
[[nodiscard]] int RunProgram(Env& env, const std::vector<std::string>& argv,
                             int timeout_ms = kArchiverTimeoutMs);

// The archiver's argument for a path: the path as the file system names it,
// and a relative one behind "./", so that no path is ever read as an option
// (an absolute one, "/..." or on Windows "C:\..." or "\\...", stays as it is).
std::string ArchiverPath(Env& env, std::string_view path);

// The archiver's arguments to pack `files` into `archive`: the files without
// their directories ("-j"); "--" ends the options, and every path is
// absolute or begins with "./" besides.
std::vector<std::string> ArchiveCommand(Env& env, const std::string& archive,
                                        const std::vector<std::string>& files);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_ARCHIVER_H_
