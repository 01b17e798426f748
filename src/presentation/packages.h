// Package building: the logo, text and ticker packages zipped by the external
// archiver (presentation/archiver.h) into Profil + ".prf".
//
// Many runs may build packages from one module at the same time, for the
// same or for other profiles.  Each run therefore builds its package in a
// staging directory of its own (PackageStaging) and only reads the module
// directory's sources: the files that go into the package are written into
// the staging directory, and the archive is made there.  The board ".txt",
// "ExtPres.Tim" and the ticker's ".Tim" are also left in the module
// directory, written atomically, for sites that look at them; no package is
// ever built from those copies.
#ifndef KELVARA_PRESENTATION_PACKAGES_H_
#define KELVARA_PRESENTATION_PACKAGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/job.h"
#include "base/output.h"
#include "db/tenant.h"
#include "platform/env.h"
#include "presentation/archiver.h"

namespace kelvara {

// The ten replacement steps of a text row for the given type (5, 6 or 7).
std::string ConvertPackageText(std::string_view text, int typ);

// A run's private staging directory inside the module directory (the same
// file system), see platform/staging.h.  Creating one first removes the stale
// staging directories that killed runs left there.  The directory is removed
// with everything in it when the object ends, also when a stop signal
// unwinds the run.
class PackageStaging {
 public:
  PackageStaging(Env& env, std::string_view module_directory);
  ~PackageStaging();
  PackageStaging(const PackageStaging&) = delete;
  PackageStaging& operator=(const PackageStaging&) = delete;

  // False when the directory could not be created.
  bool ok() const { return !dir_.empty(); }
  // Its path with a trailing "/".
  const std::string& dir() const { return dir_; }
  // Where the package of `args` is built: dir() + Profil + ".prf".
  std::string PackagePath(const JobArguments& args) const { return dir_ + args.Profil + ".prf"; }

 private:
  Env& env_;
  std::string dir_;
};

// The package Profil + ".prf" in the staging directory `staging` (with a
// trailing separator): the logo package (the bitmap alone, read from
// QuellDatei) and the text package of types 5, 6 and 7 (the board texts with
// "ExtPres.Tim", or the module's ".Tim" with the ticker text).  The
// archiver's result (0 built); -1 when a file of the package cannot be
// written into the staging directory (logged, the archiver is not run).
[[nodiscard]] int BuildLogoPackage(Env& env, const JobArguments& args, const std::string& staging);
[[nodiscard]] int BuildTextPackage(Env& env, Output& out, DbContext& db, const Tenant& tenant,
                                   const JobArguments& args, const std::string& staging);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_PACKAGES_H_
