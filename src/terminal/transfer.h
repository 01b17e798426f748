// File transfer: streams the upload's Transferpfad to the terminal (counted
// in 512-byte blocks), writes the progress into the status report and hands
// back the CRC-16 of what it sent, which the conversation appends to the
// download end.
//
// What is announced is what is sent: AnnounceTransfer opens the file once,
// for the download start command, and takes its size and checksum from the
// open file; TransferFile then sends exactly that many bytes from it.  Bytes
// appended in between are not sent; a file that shrank fails with 99.
#ifndef KELVARA_TERMINAL_TRANSFER_H_
#define KELVARA_TERMINAL_TRANSFER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/output.h"
#include "base/status_report.h"
#include "platform/env.h"
#include "terminal/socket_channel.h"
#include "terminal/upload.h"

namespace kelvara {

constexpr int kTransferBlockSize = 512;
// Blocks per send call (the wire's bytes do not depend on it).
constexpr int kTransferChunkBlocks = 128;

// The size and checksum texts of a download start command.
struct Announcement {
  std::string size;      // decimal; "-1" when the file cannot be opened or sized
  std::string checksum;  // 32 hexadecimal digits; empty when the size is "-1"
  // AnnounceTransferLater only: the checksum is still being computed (the
  // text above is empty); CompleteAnnouncement gives it.
  bool pending = false;
};

// Opens `path` for an application download that will announce it under its
// own name, and starts the file's checksum on a thread of its own: the run
// connects to the database and the terminal and logs in meanwhile.
// AnnounceTransfer of the same path and name then takes the open file and the
// checksum over (a file that could not be opened is reported there, as if it
// had been opened there).
void PrepareTransfer(Upload& upload, Env& env, const std::string& path);

// Opens upload.Transferpfad and keeps it open in the upload for the
// transfer.  The checksum covers the file name of `checksum_path` (its last
// component, lower-cased) and the file's bytes.  A file that cannot be opened
// (missing, a directory, not a regular file) is reported on standard error
// as "FileSizeBin Error: <reason>".
Announcement AnnounceTransfer(Upload& upload, Env& env, std::string_view checksum_path);

// The same, except that the checksum of a prepared file (PrepareTransfer) is
// not waited for when it is still being computed: then `pending` is set, and
// the login with the terminal goes on meanwhile.
Announcement AnnounceTransferLater(Upload& upload, Env& env, std::string_view checksum_path);

// The checksum AnnounceTransferLater left pending (waits for it); the empty
// text when none is pending.
std::string CompleteAnnouncement(Upload& upload);

struct TransferOutcome {
  // 0 sent; 99 when the file cannot be opened or read in full; the
  // channel's last error after a failed send.
  int result = 0;
  // The CRC-16 of the bytes sent (meaningful when result is 0).
  uint16_t crc = 0;
};

// Sends the file AnnounceTransfer opened for Transferpfad over `channel`, or
// opens Transferpfad itself when none was announced.  The progress goes to
// upload.Fortschritt and, at every 5 %, to `status`.
[[nodiscard]] TransferOutcome TransferFile(Upload& upload, SocketChannel* channel, Output& out,
                                           StatusReport& status);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_TRANSFER_H_
