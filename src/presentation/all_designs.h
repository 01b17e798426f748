// Download of all long-running customer designs of a terminal (type 50): one
// channel and one login per design from the design list.
#ifndef KELVARA_PRESENTATION_ALL_DESIGNS_H_
#define KELVARA_PRESENTATION_ALL_DESIGNS_H_

#include "base/job.h"
#include "db/tenant.h"
#include "terminal/session.h"

namespace kelvara {

// Each design runs as a profile download with arguments of its own, derived
// from the command line's and the design-list row.  A design whose name or
// module name is not a plain file name (base/text.h) is skipped and logged.
// The result is the closing of the design list's cursor, else 1 when a
// design was skipped; a fatal end of a design ends the run.
JobOutcome DownloadAllDesigns(const JobArguments& args, const Tenant& tenant, DbContext& db,
                              Session& s);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_ALL_DESIGNS_H_
