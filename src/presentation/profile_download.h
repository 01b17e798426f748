// Profile and exception download (types 2 to 7): packages, module query and
// download, profile download and time control for one presentation item.
#ifndef KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_
#define KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_

#include "base/job.h"
#include "db/tenant.h"
#include "terminal/session.h"

namespace kelvara {

// The job's result is the time control's result, else the first failure of
// the module query (other than a missing module), the module download or the
// profile download.  A fatal condition (no validity entry, a read error, a
// package that cannot be built) ends the run at once with its code.
JobOutcome DownloadProfile(const JobArguments& args, const Tenant& tenant, DbContext& db,
                           Session& s);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_PROFILE_DOWNLOAD_H_
