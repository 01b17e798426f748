/*
 * Builds the archiver's argument vector and runs a child program, turning its outcome into one
 * integer result. ArchiveCommand passes the archive and every file through ArchiverPath, and
 * RunProgram hands the finished vector to Env::RunChild.
 */
#include "presentation/archiver.h"

#include "base/console.h"
#include "base/job.h"
#include "platform/path.h"

namespace kelvara {

std::string ArchiverPath(Env& env, std::string_view path) {
  std::string resolved = env.ResolvePath(path);
  // A relative "-x.txt" becomes "./-x.txt", so no file name that starts with a dash reaches the
  // archiver as an option.
  if (!IsAbsolutePath(resolved)) resolved.insert(0, "./");
  return resolved;
}

std::vector<std::string> ArchiveCommand(Env& env, const std::string& archive,
                                        const std::vector<std::string>& files) {
  std::vector<std::string> argv{kArchiver, "-j", ArchiverPath(env, archive), "--"};
  for (const std::string& file : files) argv.push_back(ArchiverPath(env, file));
  return argv;
}

// A child ended by a signal (it crashed or was killed from outside) gives -1,
// as a program that could not be run: the archive cannot be trusted.
int RunProgram(Env& env, const std::vector<std::string>& argv, int timeout_ms) {
  ChildStatus st = env.RunChild(argv, timeout_ms);
  int result = -1;
  switch (st.outcome) {
    case ChildStatus::Outcome::kNotStarted:
      ConsoleWrite("Programm konnte nicht ausgefuehrt werden \n");
      result = -1;
      break;
    case ChildStatus::Outcome::kTimedOut:
      ConsoleWrite("Timeout : Programm abgebrochen \n");
      // The value -99 stays apart from -1, so a caller can report a time-out separately.
      result = -99;
      break;
    case ChildStatus::Outcome::kExited:
      result = st.exit_code;
      break;
    case ChildStatus::Outcome::kSignaled:
    case ChildStatus::Outcome::kWaitFailed:
    case ChildStatus::Outcome::kStopped:
      result = -1;
      break;
  }
  ConsoleWrite("Programm beendet \n");
  // The stop is raised only after the end line is printed, and it carries the signal recorded by
  // the stop handler.
  if (st.outcome == ChildStatus::Outcome::kStopped) throw RunStopped{StopSignal()};
  return result;
}

}  // namespace kelvara
