/*
 * Keeps the simulated terminal's files under one state directory. Prepare creates the directory
 * and its kind subdirectories and opens the conversation log, which stays open until the State is
 * destroyed; Log writes nothing before Prepare has succeeded. AppendLine opens and closes its file
 * on every call, while WriteFile replaces a file whole through a temporary and a rename, which is
 * how SaveClockOffset keeps clock.txt. FindHeld finds a received file by a case-insensitive name
 * and leaves dot names out.
 */
#include "state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text.h"

namespace termsim {

namespace fs = std::filesystem;

namespace {

// Loops because one write may take only part of the bytes; any negative return ends the loop with
// false, and what was already written stays.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Both names go through kelvara::Lower, so "Prog.BIN" and "PROG.bin" count as the same.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return kelvara::Lower(a) == kelvara::Lower(b);
}

State::~State() {
  if (log_fd_ >= 0) close(log_fd_);
}

bool State::Prepare(std::string& error) {
  std::error_code ec;
  // The empty entry creates dir_ itself; create_directories also creates missing parents and
  // reports no error for a directory that already exists.
  for (const char* sub : {"", "pgm", "exc", "prf"}) {
    fs::create_directories(fs::path(dir_) / sub, ec);
    if (ec) {
      error = "cannot create " + (fs::path(dir_) / sub).string() + ": " + ec.message();
      return false;
    }
  }
  // O_APPEND places every write at the current end of the file, so runs keep adding to the same
  // log.
  log_fd_ = open(Path("conversation.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd_ < 0) {
    error = "cannot open " + Path("conversation.log");
    return false;
  }
  return true;
}

std::string State::Path(std::string_view relative) const {
  return dir_ + "/" + std::string(relative);
}

void State::Log(std::string_view line) {
  if (log_fd_ < 0) return;
  std::string text(line);
  text += '\n';
  WriteAll(log_fd_, text);
}

bool State::AppendLine(std::string_view relative, std::string_view line) {
  int fd = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text(line);
  text += '\n';
  bool ok = WriteAll(fd, text);
  close(fd);
  return ok;
}

std::string State::FindHeld(std::string_view kind, std::string_view name) const {
  std::error_code ec;
  // The error_code form does not throw: a missing kind directory yields no entries, so the result
  // is empty.
  for (const fs::directory_entry& e : fs::directory_iterator(Path(kind), ec)) {
    std::string held = e.path().filename().string();
    if (!held.empty() && held[0] == '.') continue;  // transfers in progress
    if (e.is_regular_file(ec) && SameNameIgnoringCase(held, name)) return held;
  }
  return {};
}

bool State::LoadClockOffset(int64_t& offset) const {
  std::ifstream f(Path("clock.txt"));
  std::string line;
  while (std::getline(f, line)) {
    // rfind at position 0 tests for the prefix; for "offset=-3600" strtoll reads -3600, while
    // "offset=12x" leaves *end at 'x', so that line is skipped and the next one is tried.
    if (line.rfind("offset=", 0) == 0) {
      char* end = nullptr;
      long long v = std::strtoll(line.c_str() + 7, &end, 10);
      if (end && *end == '\0') {
        offset = v;
        return true;
      }
    }
  }
  return false;
}

void State::SaveClockOffset(int64_t offset) {
  WriteFile("clock.txt", "offset=" + std::to_string(offset) + "\n");
}

bool State::WriteFile(std::string_view relative, std::string_view text) {
  std::string target = Path(relative);
  std::string temp = target + ".tmp";
  // O_TRUNC discards an older temporary; the rename then replaces the target in one step, so a
  // reader sees the old or the new text but never half of it.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  close(fd);
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace termsim
