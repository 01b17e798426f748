#include "base/comm_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "base/text.h"

namespace kelvara {

int CommLogAppend(Env& env, const std::string& log_path, const std::string& backup_path,
                  std::string_view text) {
  File f = env.OpenFile(log_path, "a");
  if (!f) return 0;
  std::string line(text);
  line += '\n';
  // Unbuffered: the whole line goes out in one write at the end of the file.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  std::fwrite(line.data(), 1, line.size(), f.get());
  long size = std::ftell(f.get());
  if (size > kCommLogRotateSize && env.LockFile(f.get()) == 0 &&
      env.IsFileAt(f.get(), log_path)) {
    // A failed rename keeps the log; a later append tries again.
    (void)env.RenameFile(log_path, backup_path);
  }
  // Closing the file also releases the lock.
  return std::fclose(f.release());
}

bool FormatTimeStamp(std::string_view pattern, int offset, std::time_t now, std::string& out) {
  std::tm t{};
  if (offset == -1) {
    LocalTime(now, t);
  } else {
    // UTC plus the offset, normalised in UTC so no daylight bias enters.
    std::time_t shifted = now + static_cast<std::time_t>(offset) * 60;
    UtcTime(shifted, t);
  }
  std::string p = Upper(pattern);
  if (p == "YYYYMMDDHHMINSS") {
    out = StrFormat("%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
    return true;
  }
  if (p == "DDMMYYYYHHMINSS") {
    out = StrFormat("%02d%02d%04d%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                    t.tm_hour, t.tm_min, t.tm_sec);
    return true;
  }
  return false;
}

const std::string& TimeStamper::Stamp(std::string_view pattern, int offset, std::time_t now) {
  FormatTimeStamp(pattern, offset, now, last_);
  return last_;
}

}  // namespace kelvara
