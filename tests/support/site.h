// A site laid out as the program expects it, in a fresh temporary directory:
//
//   ROOT/Quorivant_php/log/       communication log
//   ROOT/Files/                   Quorivant.Ini
//   ROOT/zusatzmodule/<kind>/     presentation sources
//   ROOT/bin/zip.exe              link to Info-ZIP zip ("..\zip.exe"); the
//                                 Windows zip.exe for the Windows build
//   ROOT/bin/work/                the program's working directory
//
// Run() starts the real kelvara binary in the working directory with
// KELVARA_CLOCK_FILE set to ROOT/clock.txt and the site's extra environment
// (the ODBC rig adds ODBCINI there).  Run() and Start() belong to the
// end-to-end support (site_run.cc, with support/process.h); the rest of the
// site is platform-neutral and built for the Windows build's tests too.
#ifndef KELVARA_TESTS_SUPPORT_SITE_H_
#define KELVARA_TESTS_SUPPORT_SITE_H_

#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "support/tested_build.h"

namespace kelvara::testing {

struct ProcessResult;  // support/process.h
class ChildProcess;

class TestSite {
 public:
  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  const std::string& root() const { return root_; }
  const std::string& cwd() const { return cwd_; }
  // ROOT + "/" + relative.
  std::string Path(const std::string& relative) const;

  void WriteFile(const std::string& relative, const std::string& content) const;
  std::string ReadFile(const std::string& relative) const;  // empty when missing
  bool Exists(const std::string& relative) const;

  // The communication log's text (empty when none was written), line ends
  // as on POSIX (see TextModeFile).
  std::string Log() const { return TextModeFile(ReadFile("Quorivant_php/log/TermCommLog.txt")); }
  std::string ClockFile() const { return Path("clock.txt"); }

  // Extra NAME=value entries for every Run().
  std::vector<std::string>& env() { return env_; }

  // Runs kelvara with the given arguments (without the program name).
  ProcessResult Run(const std::vector<std::string>& args) const;
  // Starts kelvara with the given arguments in the background.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) const;

  // ROOT/bin/zip.exe: Info-ZIP, as a new site has it (the Windows build's
  // own tests start no archiver: there a site has none).
  void SetRealArchiver() const;
  // Replaces ROOT/bin/zip.exe by a program that exits with `exit_code`
  // (a shell script on POSIX, kelvara-exit-standin.exe for the Windows build).
  void SetFailingArchiver(int exit_code) const;
  // Replaces ROOT/bin/zip.exe by the real archiver behind a pause of
  // `wait_ms`.  Once it runs, it has written ROOT/bin/zip.pid (POSIX: its
  // pid, the leader of its process group, one process that becomes zip after
  // the pause) or ROOT/bin/zip.args (the Windows stand-in: its arguments).
  void SetSlowArchiver(int wait_ms) const;

  // The program Run() starts: kelvara, or another build of it such as
  // kelvara-faulty.
  void set_program(std::string path) { program_ = std::move(path); }

 private:
  std::string root_;
  std::string cwd_;
  std::vector<std::string> env_;
  std::string program_;  // empty: kelvara
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_SITE_H_
