// The job of a run: its checked arguments, and what a job hands back.
#ifndef KELVARA_BASE_JOB_H_
#define KELVARA_BASE_JOB_H_

#include <cstdint>
#include <string>

#include "platform/stop.h"

namespace kelvara {

// The command line after its checks (see run/arguments.h), one job's worth.
// A run of type 50 derives one of these per design instead of changing the
// command line's.
struct JobArguments {
  std::string User;              // at most 50 characters
  std::string Terminalname;      // at most 255 characters
  int16_t Typ = 0;
  std::string TypText;           // the third argument as given
  std::string Profil;            // at most 249 characters
  std::string QuellDatei;        // at most 255 characters
  std::string QuellVerzeichnis;  // at most 199 characters, with trailing separator
  std::string QuellName;         // at most 99 characters
  std::string QuellBasis;        // at most 99 characters
  int32_t QuellGroesse = 0;
  std::string SubTyp;            // type 90: the presentation type "2".."7"
  std::string Schema;            // at most 40 characters
  bool DebugFlag = false;
};

// What a job hands back to the run sequence.
struct JobOutcome {
  int result = 0;
  // The job ended the run at once (a fatal condition): no end of run, only
  // the end mark of the status row.
  bool ends_run = false;
};

// A stop signal (SIGINT, SIGTERM, SIGHUP) was noticed at one of the run's
// waits.  Thrown there and caught by the run sequence, which ends the run:
// the unwinding closes what the run holds open (its package staging
// directory is removed), then the status row, the log and the exit code tell
// of the stop.
struct RunStopped {
  int signal = 0;
};

// Throws RunStopped when a stop signal has come.
inline void ThrowIfStopped() {
  if (int signal = StopSignal()) throw RunStopped{signal};
}

}  // namespace kelvara

#endif  // KELVARA_BASE_JOB_H_
