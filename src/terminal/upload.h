// The upload in progress: the file a download start announced, opened once
// and sent from that same open file, and how far its transfer has come.
#ifndef KELVARA_TERMINAL_UPLOAD_H_
#define KELVARA_TERMINAL_UPLOAD_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "terminal/checksum.h"

namespace kelvara {

// The file a download start announced: opened once, its size taken from the
// open file; the transfer sends exactly that many bytes from it.
struct AnnouncedFile {
  AnnouncedFile() = default;
  AnnouncedFile(AnnouncedFile&&) = default;
  // A checksum still reading the old file ends before the old file closes.
  AnnouncedFile& operator=(AnnouncedFile&& other) noexcept {
    checksum.reset();
    path = std::move(other.path);
    file = std::move(other.file);
    size = other.size;
    open_error = other.open_error;
    prepared_for = std::move(other.prepared_for);
    checksum = std::move(other.checksum);
    return *this;
  }

  std::string path;
  File file;
  int64_t size = -1;   // -1: the file could not be sized
  int open_error = 0;  // why the file could not be opened (errno)
  // Opened ahead of its download start (PrepareTransfer): the name the
  // checksum covers, and the checksum being computed from the open file.
  // Declared after the file, so that the thread ends before the file closes.
  std::string prepared_for;
  std::unique_ptr<BackgroundChecksum> checksum;
};

// The file in transit: the path the next transfer sends, the file its
// download start announced, and how far the transfer has come.
struct Upload {
  std::string Transferpfad;
  AnnouncedFile announced;
  int16_t Fortschritt = 0;  // percent, in steps of 5
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_UPLOAD_H_
