/*
 * Sends each log line to the shared log and to the run's own copy, and sends escaped warnings to
 * standard error.
 */
#include "base/output.h"

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/text.h"
#include "platform/path.h"

namespace kelvara {

void Output::Log(std::string_view text) {
  if (CommLogAppend(env_, log_path_, backup_path_, text) == kCommLogNotOpened && !log_warned_) {
    // errno is saved at once, because building the warning text runs other calls before strerror
    // reads it.
    const int error = errno;
    log_warned_ = true;
    Warn("cannot write the communication log " + AbsolutePath(log_path_) + ": " +
         std::strerror(error) + "; the run goes on without it");
  }
  if (!run_log_path_.empty()) (void)RunLogAppend(env_, run_log_path_, text);
}

void Output::Warn(std::string_view text) {
  ErrorWrite("kelvara: warning: " + EscapeControls(text, /*keep_line_ends=*/false) + "\n");
}

}  // namespace kelvara
