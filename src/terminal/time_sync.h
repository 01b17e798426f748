// Reading the terminal's clock (21) and synchronising the host clock with it
// (22).
#ifndef KELVARA_TERMINAL_TIME_SYNC_H_
#define KELVARA_TERMINAL_TIME_SYNC_H_

#include <ctime>
#include <string_view>

#include "base/job.h"
#include "platform/env.h"
#include "terminal/session.h"

namespace kelvara {

JobOutcome TerminalTime(const JobArguments& args, Session& s);

// atoi of the first `width` characters into *value; -1 when must_be_nonzero
// and the value is 0, else 0.
int ParseNumber(std::string_view text, int width, int must_be_nonzero, int* value);

// 0 on success, 98 when the clock cannot be set.
[[nodiscard]] int SetHostClock(Env& env, const std::tm& local);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_TIME_SYNC_H_
