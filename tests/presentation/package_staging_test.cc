// A package needs a staging directory beside its source: a run that cannot
// create one ends as a run whose package cannot be built, before anything is
// sent, and clears the row.
#include <gtest/gtest.h>

#include <string>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

TEST(PackageStagingTest, NoStagingDirectoryEndsTheRunLikeAFailedPackage) {
  E2E e(Address(Block::kPackageStaging, 1));
  DownloadEntry entry;
  entry.name = "Firma";
  entry.typ = 2;
  entry.terminal = e.address;
  entry.from = e.rig.Day(1);
  entry.to = e.rig.Day(3);
  e.rig.AddDownload(entry);
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  // A readable source in a directory where nothing can be created.
  ProcessResult r = e.Run("2", "Firma", "/proc/version");
  EXPECT_EQ(r.exit_status, ExitFor(-1)) << r.out << r.err;
  EXPECT_EQ(r.err, ResultLine(-1));
  EXPECT_TRUE(e.LastRunLog().ends_with("\nPaketverzeichnis konnte nicht angelegt werden in /proc/\n"
                                       "Logo-Prf konnte nicht erzeugt werden: -1\n"))
      << e.LastRunLog();
  EXPECT_EQ(e.sim.Commands(), Strings{});
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
