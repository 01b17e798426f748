#include "base/comm_log.h"

#include <cstdio>

#include "base/text.h"

namespace kelvara {

int CommLogAppend(Env& env, const std::string& log_path, const std::string& backup_path,
                  std::string_view text) {
  File f = env.OpenFile(log_path, "a");
  if (!f) return kCommLogNotOpened;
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

int RunLogAppend(Env& env, const std::string& path, std::string_view text) {
  File f = env.OpenFile(path, "a");
  if (!f) return kCommLogNotOpened;
  std::string line(text);
  line += '\n';
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  std::fwrite(line.data(), 1, line.size(), f.get());
  return std::fclose(f.release());
}

}  // namespace kelvara
