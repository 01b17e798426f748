#include "db/status_row.h"

#include "base/console.h"
#include "base/text.h"
#include "db/status_record.h"

namespace kelvara {

int StatusRow::Start(const std::string& user, const std::string& source, int16_t typ) {
  return SQL_Update_TrmStart(db_, terminal_, out_.Now(), user, source, typ);
}

int StatusRow::Status(int32_t code, int16_t progress) {
  return SQL_Update_TrmStatus(db_, terminal_, out_.Now(), code, progress);
}

void StatusRow::Report(int32_t code, int16_t progress) {
  ShowWriteFailure(Status(code, progress));
}

void StatusRow::End(const char* prefix) {
  if (ended_) return;
  // A stop during the write throws: the row is not ended then, and the
  // stop's clean-up writes the end mark.
  int rc = SQL_Update_TrmEnd(db_, terminal_, out_.Now());
  ended_ = true;
  ShowWriteFailure(rc, prefix);
  if (rc != 0) {
    out_.Log(StrFormat("Endemarke: Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d", rc));
    // No row of that name: a second attempt cannot change that.
    end_pending_ = rc != kNoRow;
  }
}

void StatusRow::RetryEnd() {
  if (!end_pending_) return;
  end_pending_ = false;
  // The run's last database call: a stop now no longer throws, it only
  // ends the wait.
  BeginStopCleanUp(db_);
  int rc = SQL_Update_TrmEnd(db_, terminal_, out_.Now());
  if (rc == 0)
    out_.Log("Endemarke: zweiter Versuch erfolgreich");
  else
    out_.Log(StrFormat("Endemarke: zweiter Versuch fehlgeschlagen, Error: %d", rc));
}

void StatusRow::ShowWriteFailure(int rc, const char* prefix) const {
  if (rc != 0 && out_.debug())
    ConsolePrintf("%sSchreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", prefix, rc);
}

}  // namespace kelvara
