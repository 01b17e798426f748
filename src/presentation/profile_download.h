// Profile and exception download (types 2 to 7): packages, module query and
// download, profile download and time control for one presentation item.
#ifndef KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_
#define KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_

#include "run/run_context.h"

namespace kelvara {

// The job's result.  A fatal condition (no validity entry, a read error, a
// package that cannot be built) sets ctx.Abbruch and returns its exit code.
int DownloadProfile(RunContext& ctx);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_
