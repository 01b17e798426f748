// StatusRow: the terminal's row in the terminal table, as one run sees it.
//
// The only caller of the three status writes (status_record.h).  It holds the
// run's rule for the active mark: the job-start write sets it, and the end
// mark is written once per run, whichever path the run ends on (the end of
// run, a fatal exit, a socket-error path, a stop signal); a second End() does
// nothing.  An end mark that could not be written (a database that stays
// locked beyond the statement time-out) is logged and written once more by
// RetryEnd() at the very end of the run, so the row does not stay "active".
//
// The terminal's conversation and the downloads see the row only as their
// StatusReport.
#ifndef KELVARA_DB_STATUS_ROW_H_
#define KELVARA_DB_STATUS_ROW_H_

#include <cstdint>
#include <string>

#include "base/output.h"
#include "base/status_report.h"
#include "db/tenant.h"

namespace kelvara {

class StatusRow : public StatusReport {
 public:
  // `terminal` must outlive the row (the run's arguments hold it).
  StatusRow(DbContext& db, Output& out, const std::string& terminal)
      : db_(db), out_(out), terminal_(terminal) {}
  StatusRow(const StatusRow&) = delete;
  StatusRow& operator=(const StatusRow&) = delete;

  // The job-start write (active mark set, status NULL, progress 0).
  [[nodiscard]] int Start(const std::string& user, const std::string& source, int16_t typ);
  // Status code and progress.
  [[nodiscard]] int Status(int32_t code, int16_t progress) override;
  // Status code and progress; a failed write shows on the debug console.
  void Report(int32_t code, int16_t progress) override;
  // The end mark, once per run; a failed write shows on the debug console
  // after `prefix` and is logged.
  void End(const char* prefix) override;
  void End() { End(""); }
  bool Ended() const override { return ended_; }
  // The second and last attempt at an end mark whose write failed (not when
  // the terminal has no row); the outcome is logged.  Does nothing otherwise.
  void RetryEnd();

  // The debug console's line for a failed write of this table.
  void ShowWriteFailure(int rc, const char* prefix = "") const;

 private:
  DbContext& db_;
  Output& out_;
  const std::string& terminal_;
  bool ended_ = false;
  bool end_pending_ = false;  // the end mark's write failed, a retry is due
};

}  // namespace kelvara

#endif  // KELVARA_DB_STATUS_ROW_H_
