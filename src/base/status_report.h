// StatusReport: where the terminal's conversation reports how its job stands.
//
// The conversation and the downloads write a status code with the progress
// of the job, and the end mark, without knowing where those land.  The run
// hands them its terminal row (db/status_row.h), the one implementation.
#ifndef KELVARA_BASE_STATUS_REPORT_H_
#define KELVARA_BASE_STATUS_REPORT_H_

#include <cstdint>

namespace kelvara {

class StatusReport {
 public:
  virtual ~StatusReport() = default;

  // Status code and progress; nonzero when the write failed.
  [[nodiscard]] virtual int Status(int32_t code, int16_t progress) = 0;
  // Status code and progress; a failed write is only shown.
  virtual void Report(int32_t code, int16_t progress) = 0;
  // The end mark of the job (written once; later calls do nothing).
  // `prefix` goes before the failure line on the debug console.
  virtual void End(const char* prefix) = 0;
  virtual bool Ended() const = 0;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_STATUS_REPORT_H_
