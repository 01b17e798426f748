/*
 * Builds the single failure line from the terminal and either the noted failure or the result's
 * table meaning, with its control characters escaped.
 */
#include "base/failure_line.h"

#include "base/result_codes.h"
#include "base/text.h"

namespace kelvara {

std::string FailureLine(std::string_view terminal, const std::optional<Failure>& failure,
                        int result) {
  std::string step = failure ? failure->step : std::string();
  std::string cause = failure ? failure->cause : ResultMeaning(result);
  std::string line = "kelvara: ";
  // A bad-argument line has no terminal part.
  if (step != kBadArgumentStep) line += std::string(terminal) + ": ";
  if (!step.empty()) line += step + ": ";
  line += cause + " (result " + std::to_string(result) + ")";
  return EscapeControls(line, /*keep_line_ends=*/false) + "\n";
}

}  // namespace kelvara
