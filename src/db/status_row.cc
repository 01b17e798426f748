#include "db/status_row.h"

#include "base/console.h"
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
  ended_ = true;
  ShowWriteFailure(SQL_Update_TrmEnd(db_, terminal_, out_.Now()), prefix);
}

void StatusRow::ShowWriteFailure(int rc, const char* prefix) const {
  if (rc != 0 && out_.debug())
    ConsolePrintf("%sSchreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", prefix, rc);
}

}  // namespace kelvara
