// The loopback addresses of the tests: every test file has a block of its own
// (127.b.c.*, or a whole 127.b.*.* for a sweep that numbers its jobs), so
// that test executables running side by side never listen on, connect to or
// write the row of another file's terminal.  A new test file adds its block
// here; the compiler refuses two entries that overlap.
//
//   E2E e(Address(Block::kRunSequence, 7));   // 127.0.1.7
//
// Literal dotted texts stay only where the text itself is under test (how an
// address is read or quoted); nothing connects to them.
#ifndef KELVARA_TESTS_SUPPORT_ADDRESSES_H_
#define KELVARA_TESTS_SUPPORT_ADDRESSES_H_

#include <cstddef>
#include <iterator>
#include <string>

namespace kelvara::testing {

enum class Block {
  kArguments,
  kCredentials,
  kQueries,
  kStatusRecord,
  kRunSequence,
  kRunSequenceSlow,
  kTermSim,
  kCommandJobs,
  kClockJobs,
  kProfileDownload,
  kAllDesigns,
  kSocketChannel,
  kTransfer,
  kOperationFaultSweep,
  kFleet,
  kProductCodesRun,
  kProgressBar,
  kSqlServerExtFaults,
  kSocket,
  kConcurrentWelcomeBoard,
  kConcurrentTicker,
  kConcurrentNewsBoard,
  kStopSignal,
  kHostileNames,
  kDatabaseStall,
  kPackageStaging,
  kTerminalFaultSweep,
  kTerminalFaultSweepSlow,
  kAnswerFraming,
  kAnnouncedFile,
  kSocketChannelAddress,
  kArgumentText,
  kConsoleText,
  kRelease,
  kFuzzAnswers,
  kFleetEdges,
  kTdsEndpoint,
  kTdsRun,
  kDatabaseWaits,
  kTdsDatabase,
  kDocCommands,
  kIniCheck,
  kConsoleLive,
};

struct BlockEntry {
  Block block;
  const char* file;  // below tests/
  int b;
  int c;  // -1: the whole 127.b.*.*
};

inline constexpr BlockEntry kBlocks[] = {
    // Terminal names only, never contacted.
    {Block::kArguments, "run/arguments_test.cc", 0, 23},
    {Block::kCredentials, "db/credentials_test.cc", 0, 22},
    {Block::kQueries, "db/queries_test.cc", 0, 21},
    {Block::kStatusRecord, "db/status_record_test.cc", 0, 20},
    // Terminals that listen (simulators) or are connected to.
    {Block::kRunSequence, "run/run_sequence_test.cc", 0, 1},
    {Block::kRunSequenceSlow, "run/run_sequence_slow_test.cc", 0, 6},
    {Block::kTermSim, "tools/termsim_test.cc", 0, 2},
    {Block::kCommandJobs, "terminal/command_jobs_test.cc", 0, 3},
    {Block::kClockJobs, "terminal/clock_jobs_test.cc", 0, 7},
    {Block::kProfileDownload, "presentation/profile_download_test.cc", 0, 4},
    {Block::kAllDesigns, "presentation/all_designs_test.cc", 0, 8},
    {Block::kSocketChannel, "terminal/socket_channel_test.cc", 0, 5},
    {Block::kTransfer, "terminal/transfer_test.cc", 0, 10},
    {Block::kOperationFaultSweep, "scenario/operation_fault_sweep_test.cc", 0, 9},
    {Block::kFleet, "tools/fleet_test.cc", 0, 13},
    {Block::kProductCodesRun, "run/product_codes_run_test.cc", 0, 14},
    {Block::kProgressBar, "terminal/progress_bar_test.cc", 0, 15},
    {Block::kSqlServerExtFaults, "tools/sqlserver_ext_faults_test.cc", 0, 61},
    {Block::kSocket, "platform/socket_test.cc", 0, 71},
    {Block::kConcurrentWelcomeBoard, "scenario/concurrent_downloads_test.cc", 11, 1},
    {Block::kConcurrentTicker, "scenario/concurrent_downloads_test.cc", 11, 2},
    {Block::kConcurrentNewsBoard, "scenario/concurrent_downloads_test.cc", 11, 3},
    {Block::kStopSignal, "scenario/stop_signal_test.cc", 11, 4},
    {Block::kHostileNames, "scenario/hostile_names_test.cc", 11, 5},
    {Block::kDatabaseStall, "scenario/database_stall_test.cc", 11, 6},
    {Block::kPackageStaging, "presentation/package_staging_test.cc", 11, 7},
    {Block::kTerminalFaultSweep, "scenario/terminal_fault_sweep_test.cc", 66, -1},
    {Block::kTerminalFaultSweepSlow, "scenario/terminal_fault_sweep_slow_test.cc", 67, -1},
    {Block::kAnswerFraming, "terminal/answer_framing_test.cc", 68, 1},
    {Block::kAnnouncedFile, "terminal/announced_file_test.cc", 68, 2},
    {Block::kSocketChannelAddress, "terminal/socket_channel_address_test.cc", 0, 72},
    {Block::kArgumentText, "run/argument_text_test.cc", 22, 1},
    {Block::kConsoleText, "terminal/console_text_test.cc", 22, 2},
    {Block::kRelease, "tools/release_test.cc", 26, 1},
    // The fuzz target of the answers (fuzz/answers_fuzz.cc), not a test file.
    {Block::kFuzzAnswers, "../fuzz/answers_fuzz.cc", 25, 0},
    {Block::kFleetEdges, "tools/fleet_test.cc", 24, 1},
    {Block::kTdsEndpoint, "tools/tdsendpoint_test.cc", 20, 1},
    {Block::kTdsRun, "run/tds_run_test.cc", 20, 2},
    {Block::kDatabaseWaits, "run/database_waits_test.cc", 21, 1},
    {Block::kTdsDatabase, "run/tds_database_test.cc", 21, 2},
    // The test of the docs' commands (test DocCommands), a script: its
    // terminal simulator listens on 127.32.0.1.
    {Block::kDocCommands, "../scripts/check_doc_commands.sh", 32, 0},
    {Block::kIniCheck, "tools/ini_tool_test.cc", 31, 1},
    {Block::kConsoleLive, "terminal/console_live_test.cc", 33, 1},
};

namespace address_checks {

constexpr bool InEnumOrder() {
  for (size_t i = 0; i < std::size(kBlocks); ++i)
    if (kBlocks[i].block != static_cast<Block>(i)) return false;
  return true;
}

constexpr bool Overlap(const BlockEntry& x, const BlockEntry& y) {
  return x.b == y.b && (x.c == y.c || x.c < 0 || y.c < 0);
}

constexpr bool AllApart() {
  for (size_t i = 0; i < std::size(kBlocks); ++i)
    for (size_t j = i + 1; j < std::size(kBlocks); ++j)
      if (Overlap(kBlocks[i], kBlocks[j])) return false;
  return true;
}

}  // namespace address_checks

static_assert(address_checks::InEnumOrder(), "kBlocks lists the blocks in the order of Block");
static_assert(address_checks::AllApart(), "two test files share a loopback block");

// "127.b.c." of a 127.b.c.* block.
inline std::string Prefix(Block block) {
  const BlockEntry& e = kBlocks[static_cast<size_t>(block)];
  return "127." + std::to_string(e.b) + "." + std::to_string(e.c) + ".";
}

// 127.b.c.host.
inline std::string Address(Block block, int host) { return Prefix(block) + std::to_string(host); }

// 127.b.third.host of a whole-net block 127.b.*.*.
inline std::string Address(Block block, int third, int host) {
  return "127." + std::to_string(kBlocks[static_cast<size_t>(block)].b) + "." +
         std::to_string(third) + "." + std::to_string(host);
}

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_ADDRESSES_H_
