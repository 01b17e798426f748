/*
 * Builds a throwaway site tree in a new temporary directory and gives tests file access inside it.
 * The constructor creates the directories the program expects, puts the real archiver in place,
 * and adds the clock file to the environment that runs use. Each archiver setter first removes
 * ROOT/bin/zip.exe, then puts a real, failing or slow one there, in one way for the POSIX build
 * and another for the Windows build. The destructor removes the tree unless KELVARA_KEEP_SITES is
 * set.
 */
#include "support/site.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kelvara::testing {

namespace fs = std::filesystem;

namespace {

// A new directory of the system's temporary folder named PREFIX and eight
// random hexadecimal digits, for the caller alone (as mkdtemp, which the
// Windows C runtime lacks): creating a directory fails when it exists.
std::string NewTemporaryDirectory(const std::string& prefix) {
  std::random_device random;
  // Up to 100 names are tried; create_directory returns false for one that exists, so a clash just
  // draws another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    fs::path dir = fs::temp_directory_path() / (prefix + suffix);
    std::error_code ec;
    if (fs::create_directory(dir, ec)) {
      // Replacing the permissions with owner_all leaves no bits for group or others; an error here
      // only lands in ec.
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      return dir.string();
    }
  }
  throw std::runtime_error("no temporary directory could be created");
}

}  // namespace

TestSite::TestSite() {
  root_ = NewTemporaryDirectory("kelvara-site-");
  // create_directories also makes the parents, such as ROOT/bin and ROOT/zusatzmodule.
  for (const char* dir :
       {"Quorivant_php/log", "Files", "bin/work", "zusatzmodule/kundendesign",
        "zusatzmodule/internepraesentationen", "zusatzmodule/externepraesentationen",
        "zusatzmodule/welcomeboard", "zusatzmodule/newsboard", "zusatzmodule/ticker"})
    fs::create_directories(fs::path(root_) / dir);
  cwd_ = root_ + "/bin/work";
  // Comes after the directory loop because the link goes into ROOT/bin.
  SetRealArchiver();
  // Every Run and Start passes this entry, so the program takes its time from ROOT/clock.txt.
  env_.push_back("KELVARA_CLOCK_FILE=" + ClockFile());
}

TestSite::~TestSite() {
  if (std::getenv("KELVARA_KEEP_SITES")) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TestSite::Path(const std::string& relative) const { return root_ + "/" + relative; }

void TestSite::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path p = Path(relative);
  // Missing parent directories are made first, so any relative path can be written.
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TestSite::ReadFile(const std::string& relative) const {
  std::ifstream f(Path(relative), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void TestSite::SetRealArchiver() const {
  // Removing a missing path is no error, so a brand-new site gets through here.
  fs::remove(Path("bin/zip.exe"));
#ifndef _WIN32
  std::string windows = WindowsBuildUnderTest();
  std::string zip = windows.empty() ? "/usr/bin/zip" : windows + "/zip.exe";
  // Without the zip file the site is left with no archiver at all.
  if (fs::exists(zip)) fs::create_symlink(zip, Path("bin/zip.exe"));
#endif
}

void TestSite::SetFailingArchiver(int exit_code) const {
  fs::remove(Path("bin/zip.exe"));
  std::string windows = WindowsBuildUnderTest();
  if (windows.empty()) {
    // Example: an exit_code of 3 writes a script whose only command is exit 3.
    WriteFile("bin/zip.exe", "#!/bin/sh\nexit " + std::to_string(exit_code) + "\n");
    // add keeps the existing bits and gives the owner execute, so the script can run.
    fs::permissions(Path("bin/zip.exe"), fs::perms::owner_all, fs::perm_options::add);
  } else {
    fs::copy_file(windows + "/kelvara-exit-standin.exe", Path("bin/zip.exe"));
    WriteFile("bin/zip.code", std::to_string(exit_code));
  }
}

void TestSite::SetSlowArchiver(int wait_ms) const {
  fs::remove(Path("bin/zip.exe"));
  std::string windows = WindowsBuildUnderTest();
  if (windows.empty()) {
    // One process from start to end, as Info-ZIP is: the pause is perl's
    // own (no sleep child), and perl then becomes zip with the same pid.
    WriteFile("bin/zip.exe", "#!/bin/sh\necho $$ > " + Path("bin/zip.pid") +
                                 "\nexec perl -e 'select(undef, undef, undef, shift); "
                                 "exec { $ARGV[0] } @ARGV or exit 127' " +
                                 std::to_string(wait_ms / 1000.0) + " /usr/bin/zip \"$@\"\n");
    fs::permissions(Path("bin/zip.exe"), fs::perms::owner_all, fs::perm_options::add);
  } else {
    fs::copy_file(windows + "/kelvara-exit-standin.exe", Path("bin/zip.exe"));
    fs::copy_file(windows + "/zip.exe", Path("bin/zip-real.exe"));
    // bin/zip.code holds 0, the pause in milliseconds and the copied real archiver's name,
    // separated by spaces; 1500 gives "0 1500 zip-real.exe".
    WriteFile("bin/zip.code", "0 " + std::to_string(wait_ms) + " zip-real.exe");
  }
}

// fs::exists follows links, so a link whose target is missing counts as absent.
bool TestSite::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

}  // namespace kelvara::testing
