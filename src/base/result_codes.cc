/*
 * Gives a result's meaning from a fixed table, then from ranges tested in order, so a table entry
 * always wins over a range.
 */
#include "base/result_codes.h"

#include <algorithm>

namespace kelvara {

namespace {

// Keep in step with the table "Every result" in docs/manual.md.
constexpr ResultCode kKnownResults[] = {
    {0, "success"},
    {-1, "the database cannot be reached"},
    {1, "bad argument, or the terminal's data version or tenant cannot be read"},
    {98, "the clock job failed"},
    {99, "a file cannot be read, or the terminal gave no readable answer code"},
    {100, "the profile is not in the database's download list"},
    {127, "the run could not be started (kelvara-fleet)"},
    {129, "interrupted by SIGHUP"},
    {130, "interrupted by SIGINT (Ctrl+C)"},
    {137, "killed (SIGKILL): did not end after being interrupted"},
    {143, "interrupted by SIGTERM"},
    {530, "the terminal refused the login"},
    {10022, "invalid terminal address"},
    {10035, "the terminal stays silent (no answer in time)"},
    {10049, "the terminal's address is not valid here"},
    {10051, "network unreachable"},
    {10053, "the terminal cannot be reached (connection refused or closed)"},
    {10054, "connection reset by the terminal"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10065, "no route to the terminal's host"},
    {11001, "the terminal's host name is not known"},
};

}  // namespace

// The span views the static table, so it stays valid for the whole process.
std::span<const ResultCode> KnownResults() { return kKnownResults; }

// Example: 130 is in the table and gives "interrupted by SIGINT (Ctrl+C)"; 131 is not, so the
// signal range gives "ended by signal 3".
std::string ResultMeaning(int result) {
  auto known = std::find_if(std::begin(kKnownResults), std::end(kKnownResults),
                            [result](const ResultCode& r) { return r.code == result; });
  if (known != std::end(kKnownResults)) return std::string(known->meaning);
  // 128 + signal as a shell reports it; no answer code of the terminal lies
  // in this range.
  if (result > 128 && result < 128 + 32) return "ended by signal " + std::to_string(result - 128);
  // This is tested after the signal range, so 129..159 are never read as answer codes: 404 gets
  // the refused-command text, 150 does not.
  if (result >= 100 && result <= 999) return "the terminal refused a command (its answer code)";
  // 10050 is not in the table and falls here; 12000 and -5 give "unknown result".
  if (result >= 10000 && result <= 11999) return "Windows Sockets error";
  return "unknown result";
}

}  // namespace kelvara
