// Download of all long-running customer designs of a terminal (type 50): one
// channel and one login per design from the design list.
#ifndef KELVARA_PRESENTATION_ALL_DESIGNS_H_
#define KELVARA_PRESENTATION_ALL_DESIGNS_H_

#include "run/run_context.h"

namespace kelvara {

int DownloadAllDesigns(RunContext& ctx);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_ALL_DESIGNS_H_
