// Many downloads from one module at the same time on one site, each run to a
// terminal of its own (a simulator per terminal), with the archiver slowed
// down by a wrapper in the site's place of zip.exe: every terminal must
// receive the package of its own profile, as a lone run builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "support/unzip.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

// A package's entries and their bytes, read with Info-ZIP's unzip.
using Contents = std::map<std::string, std::string>;

Contents Unpack(const TestSite& site, const std::string& bytes, const std::string& name) {
  site.WriteFile("received/" + name, bytes);
  const std::string path = site.Path("received/" + name);
  return ZipContents(path);
}

struct Shared {
  int typ;
  const char* kind;    // module directory below zusatzmodule
  const char* module;  // module base name
  Block block;        // the terminals' addresses: its host 1 ...
};

// A site with one module of the given type, two profiles on it (their own
// texts), and `terminals` terminals that may load both.
class SharedSite {
 public:
  SharedSite(const Shared& shared, int terminals) : shared_(shared), rig_(site_) {
    module_path_ = std::string("zusatzmodule/") + shared.kind + "/" + shared.module + ".exc";
    site_.WriteFile(module_path_, "MZ-" + std::string(shared.module) + std::string(3000, 'm'));
    // Info-ZIP after a pause, so that runs overlap while their packages are
    // being built.
    site_.SetSlowArchiver(300);
    for (int i = 1; i <= terminals; ++i) {
      std::string address = Address(shared.block, i);
      rig_.AddTerminal(address);
      for (const char* profil : {"Morgen", "Abend"}) {
        DownloadEntry entry;
        entry.name = profil;
        entry.typ = shared.typ;
        entry.terminal = address;
        entry.from = rig_.Day(1);
        entry.to = rig_.Day(3);
        rig_.AddDownload(entry);
      }
      sims_.push_back(std::make_unique<TermSim>(address));
    }
    for (const char* profil : {"Morgen", "Abend"}) {
      for (int line = 1; line <= 2; ++line)
        rig_.AddTextLine({.name = profil, .typ = shared.typ, .number = line,
                          .text = std::string(profil) + " Zeile " + std::to_string(line) + " <b>",
                          .alignment = "center"});
    }
  }

  bool Start() {
    for (auto& sim : sims_)
      if (!sim->Start()) return false;
    return true;
  }

  // Starts a download of `profil` to terminal i (from 0).
  std::unique_ptr<ChildProcess> StartRun(int i, const std::string& profil) {
    std::string quelle = std::string("..\\..\\zusatzmodule\\") + shared_.kind + "\\" +
                         shared_.module + ".exc";
    return site_.Start({"tester", sims_[i]->address(), std::to_string(shared_.typ), profil,
                        quelle, "*NONE"});
  }

  // Runs the downloads to terminals 0.. at once; each must succeed and
  // deliver the package of its profile, as `expected` holds it.
  void RunAtOnce(const std::vector<std::string>& profiles,
                 const std::map<std::string, Contents>& expected) {
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (size_t i = 0; i < profiles.size(); ++i) {
      fs::remove(sims_[i]->Path("prf/" + profiles[i] + ".prf"));
      runs.push_back(StartRun(static_cast<int>(i), profiles[i]));
    }
    for (size_t i = 0; i < profiles.size(); ++i) {
      SCOPED_TRACE(sims_[i]->address() + " " + profiles[i]);
      std::optional<ProcessResult> r = runs[i]->Wait(60000);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->exit_status, 0) << r->out << r->err;
      const std::string name = profiles[i] + ".prf";
      // The simulator keeps a file only when its CRC and checksum matched.
      std::string received = sims_[i]->Received("prf", name);
      EXPECT_EQ(Unpack(site_, received, std::to_string(i) + name), expected.at(profiles[i]));
      EXPECT_EQ(RequireStatus(rig_, sims_[i]->address()).TrmDac, 0);
    }
  }

  // What a lone run delivers for `profil`.
  Contents LoneRun(const std::string& profil) {
    std::optional<ProcessResult> r = StartRun(0, profil)->Wait(60000);
    EXPECT_TRUE(r && r->exit_status == 0) << (r ? r->out + r->err : "still running");
    return Unpack(site_, sims_[0]->Received("prf", profil + ".prf"), "lone-" + profil + ".prf");
  }

  // The module directory after the runs: the module and the package files
  // the runs leave for the site, no package and no staging directory.
  Strings ModuleDirectory() const {
    Strings names;
    for (const auto& e : fs::directory_iterator(site_.Path(std::string("zusatzmodule/") + shared_.kind)))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Shared shared_;
  TestSite site_;
  OdbcRig rig_;
  std::string module_path_;
  std::vector<std::unique_ptr<TermSim>> sims_;
};

class TwoProfilesTest : public ::testing::TestWithParam<Shared> {};

TEST_P(TwoProfilesTest, EachTerminalReceivesItsOwnProfilesPackage) {
  constexpr int kRuns = 8;
  constexpr int kRounds = 3;
  const Shared& shared = GetParam();
  SharedSite site(shared, kRuns);
  ASSERT_TRUE(site.Start());
  std::map<std::string, Contents> expected{{"Morgen", site.LoneRun("Morgen")},
                                           {"Abend", site.LoneRun("Abend")}};
  // The two packages differ, so a mix-up would show.
  ASSERT_FALSE(expected["Morgen"].empty());
  ASSERT_NE(expected["Morgen"], expected["Abend"]);

  std::vector<std::string> profiles;
  for (int i = 0; i < kRuns; ++i) profiles.push_back(i % 2 ? "Abend" : "Morgen");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    site.RunAtOnce(profiles, expected);
  }
  const std::string module = shared.module;
  const Strings left = shared.typ == 7 ? Strings{module + ".Tim", module + ".exc"}
                                       : Strings{"ExtPres.Tim", module + ".exc", module + ".txt"};
  EXPECT_EQ(site.ModuleDirectory(), left);
}

INSTANTIATE_TEST_SUITE_P(Types, TwoProfilesTest,
                         ::testing::Values(Shared{5, "welcomeboard", "WBoard", Block::kConcurrentWelcomeBoard},
                                           Shared{7, "ticker", "Ticker", Block::kConcurrentTicker}),
                         [](const ::testing::TestParamInfo<Shared>& info) {
                           return info.param.typ == 7 ? "Ticker" : "WelcomeBoard";
                         });

TEST(SameProfileTest, SeveralTerminalsAtOnceAllReceiveTheSamePackage) {
  constexpr int kRuns = 6;
  SharedSite site(Shared{6, "newsboard", "NBoard", Block::kConcurrentNewsBoard}, kRuns);
  ASSERT_TRUE(site.Start());
  std::map<std::string, Contents> expected{{"Morgen", site.LoneRun("Morgen")}};
  ASSERT_EQ(expected["Morgen"].size(), 2u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    site.RunAtOnce(Strings(kRuns, "Morgen"), expected);
  }
  EXPECT_EQ(site.ModuleDirectory(), (Strings{"ExtPres.Tim", "NBoard.exc", "NBoard.txt"}));
}

}  // namespace
}  // namespace kelvara::testing
