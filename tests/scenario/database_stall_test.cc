// A database that stalls: another writer holds the rig's database locked
// from before a transfer until the run has failed to write its end mark.
// The run must end within a bounded time (one held progress write, not one
// per step) and its row must end cleared (the end mark's second attempt).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A second connection to the rig's database that holds its write lock
// (readers go on) until Release().
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      held_ = false;
  }
  ~WriteLock() {
    Release();
    sqlite3_close(db_);
  }
  bool held() const { return held_; }
  void Release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

TEST(DatabaseStallTest, LockedDuringATransferTheRunEndsInBoundedTimeWithTheRowCleared) {
  OdbcRig::Options traced;
  traced.trace = true;
  // Each answer comes 300 ms late: the lock is in place before the transfer.
  E2E e(Address(Block::kDatabaseStall, 1), {"--delay-ms", "300"}, traced);
  // The SQLite driver ignores the statement time-out; its busy time-out
  // (Timeout=, ms) bounds a write instead.  Half a second here: the driver
  // gives up on a locked write after about twice that.
  {
    std::ifstream in(e.rig.odbc_ini_path());
    std::stringstream ini;
    ini << in.rdbuf();
    std::string text = ini.str();
    size_t at = text.find("Timeout=5000");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 12, "Timeout=500");
    std::ofstream(e.rig.odbc_ini_path(), std::ios::trunc) << text;
  }
  const std::string bytes(20 * 1024, 'a');
  e.site.WriteFile("bin/work/Anwendung.exe", bytes);
  ASSERT_TRUE(e.Start()) << e.sim.Output();

  const auto start = Clock::now();
  std::unique_ptr<ChildProcess> run =
      e.site.Start({"tester", e.address, "1", "", "Anwendung.exe", "*NONE"});
  ASSERT_TRUE(WaitFor([&] { return e.Status().TrmDac == 1; }, 20s)) << e.LastRunLog();
  WriteLock lock(e.rig.db_path());
  ASSERT_TRUE(lock.held());
  const bool end_failed = WaitFor(
      [&] { return Contains(e.site.Log(), "Endemarke: Schreiben in Tab Qvs1140Trm"); }, 30s);
  lock.Release();
  std::optional<ProcessResult> r = run->Wait(30000);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(end_failed) << e.LastRunLog();

  // The transfer went through; its progress writes stopped at the first
  // that failed.  Twenty held writes would have taken over twenty seconds.
  EXPECT_EQ(r->exit_status, 0) << r->out << r->err;
  EXPECT_EQ(e.sim.Received("pgm", "Anwendung.exe"), bytes);
  EXPECT_LT(took, 15s);
  const std::string trace = e.rig.SqlTrace();
  EXPECT_GE(Count(trace, "TrmDpg = 5 "), 1u) << trace;
  EXPECT_EQ(Count(trace, "TrmDpg = 10 "), 0u) << trace;
  EXPECT_EQ(Count(trace, "TrmDpg = 100 "), 0u) << trace;

  // The failed end mark is logged, and its second attempt cleared the row.
  const std::string log = e.LastRunLog();
  EXPECT_TRUE(Contains(log, "\nEndemarke: Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: 5\n"))
      << log;
  EXPECT_TRUE(log.ends_with("****** Programm Kelvara.exe beendet ******\n"
                            "Endemarke: zweiter Versuch erfolgreich\n"))
      << log;
  EXPECT_EQ(e.Status().TrmDac, 0);
}

}  // namespace
}  // namespace kelvara::testing
