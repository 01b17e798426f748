// The failure line: what a person reads on standard error when a run's
// result is not 0.
//
//   kelvara: <terminal>: <step>: <cause> (result <N>)
//   kelvara: bad argument: <cause> (result 1)
//
// One line, written before any "Ergebnis:" line, control characters shown
// escaped.  Without a noted failure the cause is the result's meaning
// (base/result_codes.h).  kelvara-fleet reads a run's reason from the last
// line of its standard error that begins with "kelvara: " and is no warning.
#ifndef KELVARA_BASE_FAILURE_LINE_H_
#define KELVARA_BASE_FAILURE_LINE_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"

namespace kelvara {

constexpr const char* kBadArgumentStep = "bad argument";

// The line, with its line end.
std::string FailureLine(std::string_view terminal, const std::optional<Failure>& failure,
                        int result);

}  // namespace kelvara

#endif  // KELVARA_BASE_FAILURE_LINE_H_
