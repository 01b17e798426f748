// Fault sweep: for a job of each kind, fail the Nth operation of one kind
// (file, child process, clock; database statement) for N = 1, 2, ... until a
// run passes without the fault firing, and check after every run what must
// hold whatever failed:
//  - the process ends;
//  - the result is nonzero when the fault broke something the job needs
//    (the source, the package, the archiver, the clock, a database read);
//  - the terminal's row ends with the active mark cleared (rows are seeded
//    with TrmDac 7, so a missing end write shows);
//  - no temporary file or package is left in the module directories;
//  - the communication log, where it exists, ends with a whole line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

enum class Kind { kFile, kLog, kChild, kDatabase };

struct SweepCase {
  const char* label;
  const char* typ;
  Kind kind;
  int address;  // the host byte in the file's block
};

std::string KindName(Kind k) {
  switch (k) {
    case Kind::kFile: return "file,clock";
    case Kind::kLog: return "log";
    case Kind::kChild: return "child";
    case Kind::kDatabase: return "database";
  }
  return "";
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.label; }

// The site of one run: the terminal's row (active mark seeded as 7), the
// sources and download-list rows the job needs.
struct SweepSite {
  explicit SweepSite(const SweepCase& c) : e(Address(Block::kOperationFaultSweep, c.address)) {
    e.site.set_program(KELVARA_FAULTY_BIN);
    e.rig.Exec("UPDATE QVS1140TRM SET TrmDac = 7");
    const std::string typ = c.typ;
    if (typ == "1") {
      e.site.WriteFile("bin/work/app.bin", std::string(3000, 'A'));
      quelle = "app.bin";
    } else if (typ == "5" || typ == "7" || typ == "50") {
      AddItem(5, "Empfang", "welcomeboard", "Willkommen");
      AddItem(7, "Laufband", "ticker", "Ticker");
      if (typ == "5") profil = "Empfang", quelle = "..\\..\\zusatzmodule\\welcomeboard\\Willkommen.exc";
      if (typ == "7") profil = "Laufband", quelle = "..\\..\\zusatzmodule\\ticker\\Ticker.exc";
    } else if (typ == "20") {
      e.site.WriteFile("bin/work/termTimeZone.txt", e.address + " = UTC+1\n");
      profil = "*NOW";
    } else if (typ == "22") {
      profil = "90";
    }
  }

  void AddItem(int typ, const std::string& profil_name, const std::string& kind,
               const std::string& basis) {
    e.site.WriteFile("zusatzmodule/" + kind + "/" + basis + ".exc", std::string(1300, 'M'));
    DownloadEntry entry;
    entry.name = profil_name;
    entry.typ = typ;
    entry.terminal = e.address;
    entry.from = e.rig.Day(-1);
    entry.file_name = basis;
    e.rig.AddDownload(entry);
    e.rig.AddTerminalFile(basis, typ, basis);
    TextLine line;
    line.name = profil_name;
    line.typ = typ;
    line.text = "Guten Tag";
    line.alignment = "center";
    e.rig.AddTextLine(line);
  }

  E2E e;
  std::string profil;
  std::string quelle;
};

// Files a run must not leave behind in the module directories.
std::vector<std::string> Leftovers(const TestSite& site) {
  std::vector<std::string> found;
  for (const auto& f : fs::recursive_directory_iterator(site.Path("zusatzmodule"))) {
    std::string name = f.path().filename();
    if (name.ends_with(".prf") || name.find(".tmp") != std::string::npos)
      found.push_back(f.path().string());
  }
  return found;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFaultEndsCleanly) {
  const SweepCase& c = GetParam();
  constexpr int kMaxN = 200;
  int n = 1;
  for (; n <= kMaxN; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    SweepSite run(c);
    ASSERT_TRUE(run.e.Start());
    const std::string fault_log = run.e.site.Path("faults.txt");
    auto& env = run.e.site.env();
    if (c.kind == Kind::kDatabase) {
      run.e.rig.FailStatement(n);
    } else {
      env.push_back("KELVARA_FAULT_AT=" + std::to_string(n));
      env.push_back("KELVARA_FAULT_KINDS=" + KindName(c.kind));
      env.push_back("KELVARA_FAULT_LOG=" + fault_log);
    }
    ProcessResult r = run.e.Run(c.typ, run.profil, run.quelle);
    ASSERT_TRUE(r.exited) << "the run did not end normally\n" << r.out << r.err;

    const std::string fired =
        c.kind == Kind::kDatabase ? run.e.rig.FaultLog() : run.e.site.ReadFile("faults.txt");
    std::optional<RowState> row = run.e.rig.ReadStatus(run.e.address);
    ASSERT_TRUE(row.has_value());
    // A fault before the job-start write leaves the seeded 7 (no mark was
    // set by this run); every run that set the mark clears it.
    EXPECT_NE(row->TrmDac, 1) << fired;
    // Only a package whose own removal failed may stay: the next run removes
    // a staging directory whose run has ended.
    if (fired.find(" remove-tree ") == std::string::npos &&
        !(fired.find(" remove ") != std::string::npos && fired.ends_with(".prf\n"))) {
      EXPECT_TRUE(Leftovers(run.e.site).empty()) << fired;
    }
    std::string log = run.e.site.Log();
    if (!log.empty()) {
      EXPECT_EQ(log.back(), '\n') << fired;
    }
    if (fired.empty()) break;  // N is past the run's last operation
    if (fired.find("zusatzmodule") != std::string::npos &&
        (fired.find("open-rb") != std::string::npos || fired.find(" child ") != std::string::npos)) {
      EXPECT_NE(r.exit_status, 0) << "a source or the archiver failed: " << fired;
    }
    // A failed read of the data version, the validity or the design list
    // stops the job.  (The text lines are optional, and so is the read of
    // the remaining validity: without it the period keeps its own start.)
    if (fired.find("fired") == 0 && fired.find("SELECT") != std::string::npos &&
        fired.find("G2006TxtDnlLst") == std::string::npos &&
        fired.find("dateadd(day,-1,getdate())") == std::string::npos) {
      EXPECT_NE(r.exit_status, 0) << fired;
    }
    if (fired.find(" clock ") != std::string::npos) {
      EXPECT_NE(r.exit_status, 0) << fired;
    }
  }
  EXPECT_LT(n, kMaxN) << "the sweep did not reach a run without a fault";
  RecordProperty("operations", n - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, FaultSweep,
    ::testing::Values(SweepCase{"App_files", "1", Kind::kFile, 1},
                      SweepCase{"Board_files", "5", Kind::kFile, 2},
                      SweepCase{"Board_log", "5", Kind::kLog, 10},
                      SweepCase{"Board_child", "5", Kind::kChild, 3},
                      SweepCase{"Ticker_files", "7", Kind::kFile, 4},
                      SweepCase{"Ticker_child", "7", Kind::kChild, 5},
                      SweepCase{"SetClock_files", "20", Kind::kFile, 6},
                      SweepCase{"HostClock_files", "22", Kind::kFile, 7},
                      SweepCase{"AllDesigns_files", "50", Kind::kFile, 8},
                      SweepCase{"AllDesigns_child", "50", Kind::kChild, 9},
                      SweepCase{"App_database", "1", Kind::kDatabase, 11},
                      SweepCase{"Board_database", "5", Kind::kDatabase, 12},
                      SweepCase{"Ticker_database", "7", Kind::kDatabase, 13},
                      SweepCase{"SetClock_database", "20", Kind::kDatabase, 14},
                      SweepCase{"HostClock_database", "22", Kind::kDatabase, 15},
                      SweepCase{"AllDesigns_database", "50", Kind::kDatabase, 16}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvara::testing
