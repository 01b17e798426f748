// The terminal-fault sweep: every job type against a simulated terminal that
// misbehaves at one step of its conversation, one fault per run (a cell).
//
// A job's conversation is written down once, per connection, as the
// commands the terminal receives in a run without faults.  From it the sweep
// derives what each cell must give:
//  - a fault that only shapes the answer (drip, split, oversize) changes
//    nothing: every command is sent and the result is 0;
//  - a refusal (code) ends the conversation when commands stand behind the
//    refused one in its exchange; where the job goes on in step (a refused
//    module query, download end or last command), it goes on as written;
//  - a terminal that closes or falls silent ends the conversation with a
//    socket error; nothing is sent after it.
// Every cell then checks: the commands received, the result (exit status and
// "Ergebnis:"), the row's TrmDst equal to the result (NULL or 0 after
// success), the active mark cleared, the log ending with the end line, no
// command traced on the console after a failure on its connection, and no
// time-out waited for beyond one per silent step.
#ifndef KELVARA_TESTS_SUPPORT_FAULT_SWEEP_H_
#define KELVARA_TESTS_SUPPORT_FAULT_SWEEP_H_

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {

enum class Fault { kSilence, kClose, kClose3, kCode, kDrip, kSplit, kOversize };

// The simulator's --fault text of a kind at a step.
std::string FaultOption(Fault fault, int step);
const char* FaultName(Fault fault);

// One command of a connection's conversation.
struct SweepStep {
  std::string command;  // how the command text begins
  // After a refusal of this command: 0 when the conversation is out of step
  // (nothing more is sent), otherwise the 1-based position of the next
  // command sent (one past the last when nothing follows).
  int resume = 0;
  bool report = false;  // an activity report follows the right answer
};

struct SweepJob {
  std::string label;
  std::vector<std::vector<SweepStep>> connections;
  // Lays out the site and the simulator's state; returns the arguments
  // behind user and terminal (type, profile, source).
  std::function<Strings(E2E&)> setup;
};

const std::vector<SweepJob>& SweepJobs();

struct SweepCell {
  size_t job;
  Fault fault;
  int step;
  std::string address;
};

void PrintTo(const SweepCell& cell, std::ostream* os);
std::string CellName(const SweepCell& cell);

// Every step of every job with each of `faults`; the addresses are
// 127.<net>.<job>.<n> in the whole-net block given.
std::vector<SweepCell> SweepCells(const std::vector<Fault>& faults, Block net);

// Runs the cell and checks what it must give (gtest assertions).
void RunSweepCell(const SweepCell& cell);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_FAULT_SWEEP_H_
