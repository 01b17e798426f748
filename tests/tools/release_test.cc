// The programs as a release installs them: each prints its version when
// "--version" is its only argument (and only then: any other command line is
// what it always was), and kelvara-fleet on its own in a folder finds kelvara
// on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

std::string Address(int n) { return testing::Address(Block::kRelease, n); }

struct Program {
  const char* name;
  const char* path;
};
const Program kPrograms[] = {
    {"kelvara", KELVARA_BIN},
    {"kelvara-fleet", KELVARA_FLEET_BIN},
    {"kelvara-ini", KELVARA_INI_BIN},
    {"kelvara-termsim", KELVARA_TERMSIM_BIN},
};

TEST(Release, EveryProgramPrintsItsVersionAlone) {
  TestSite site;
  for (const Program& p : kPrograms) {
    ProcessResult r = RunProcess({p.path, "--version"}, site.cwd());
    EXPECT_EQ(r.exit_status, 0) << p.name;
    EXPECT_EQ(r.out, std::string(p.name) + " " KELVARA_VERSION "\n");
    EXPECT_EQ(r.err, "") << p.name;
  }
  // Nothing was run: no log line, no file in the site.
  EXPECT_EQ(site.Log(), "");
}

TEST(Release, VersionAmongOtherArgumentsIsNoVersionRequest) {
  TestSite site;
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    int exit_status;
  };
  const Case cases[] = {
      // kelvara: too few arguments, as before.
      {kPrograms[0], {"--version", "x"}, 1},
      {kPrograms[0], {"--Version"}, 1},
      {kPrograms[0], {"-version"}, 1},
      // The tools: a usage error.
      {kPrograms[1], {"--version", "tester", "21", "", "", "*NONE", Address(9)}, 2},
      {kPrograms[2], {"--version", "x"}, 2},
      {kPrograms[3], {"--listen", Address(9), "--version"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{c.program.path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunProcess(argv, site.cwd());
    EXPECT_EQ(r.exit_status, c.exit_status) << c.program.name << " " << c.args[0];
    EXPECT_EQ(r.out.find(KELVARA_VERSION), std::string::npos) << r.out;
  }
  ProcessResult r = RunProcess({KELVARA_BIN, "--version", "x"}, site.cwd());
  EXPECT_EQ(r.out,
            "fehlender Parameter\nAufrufsyntax :\nKelvara.exe <User> <Terminalname> <Typ> "
            "<Profil> <QuellDatei> <Schema> [DebugFlag]\n\n");
  EXPECT_NE(site.Log().find("falsche Parameteranzahl --> Abbruch"), std::string::npos);

  // "--version" as the user of a whole job: an ordinary clock reading.
  E2E e(Address(1), {"--clock-text", "- 24122026183000"});
  ASSERT_TRUE(e.Start());
  ProcessResult job = e.site.Run({"--version", e.address, "21", "", "", "*NONE"});
  EXPECT_EQ(job.exit_status, 0) << job.out << job.err;
  EXPECT_EQ(job.out, "DatumUhrzeit=24122026183000, Datumsformat=1, Funkuhrstatus=-\n");
  EXPECT_EQ(e.Status().TrmDbe, "--version");
}

TEST(Release, FleetAloneInAFolderFindsKelvaraOnPath) {
  KELVARA_SKIP_ON_WINDOWS_BUILD("kelvara-fleet starts the Linux program only");
  E2E e(Address(2), {"--clock-text", "- 24122026183000"});
  ASSERT_TRUE(e.Start());
  // A copy, as /proc/self/exe would show a link's target.
  const std::string folder = e.site.Path("tools");
  fs::create_directories(folder);
  fs::copy_file(KELVARA_FLEET_BIN, folder + "/kelvara-fleet");
  const std::string fleet = folder + "/kelvara-fleet";
  const std::string programs = fs::path(KELVARA_BIN).parent_path().string();
  const std::vector<std::string> args{fleet, "--plain", "tester", "21", "", "", "*NONE",
                                      e.address};

  // An empty entry, a folder without it, then the build's folder.
  std::vector<std::string> env = e.site.env();
  env.push_back("PATH=:" + folder + ":" + programs + ":/usr/bin:/bin");
  ProcessResult r = RunProcess(args, e.site.cwd(), env);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with(e.address + "  ok ")) << r.out;
  EXPECT_EQ(e.sim.Commands().back(), "GETTIME");
  EXPECT_EQ(e.Status().TrmDtp, 21);

  // Neither beside it nor on PATH: nothing is started.
  env.back() = "PATH=/usr/bin:/bin";
  r = RunProcess(args, e.site.cwd(), env);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("kelvara-fleet: cannot run " + folder + "/kelvara and no kelvara on PATH"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(e.sim.Connections(1), 1);
}

}  // namespace
}  // namespace kelvara::testing
