#include "terminal/transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/text.h"
#include "platform/path.h"
#include "terminal/checksum.h"
#include "terminal/crc16.h"
#include "terminal/progress_bar.h"

namespace kelvara {

namespace {

constexpr int kProgressStep = 5;
constexpr int64_t kMaxAnnouncedSize = INT32_MAX;

// A failed progress write does not stop the transfer, but the transfer's
// remaining progress writes are skipped: a database that does not answer
// delays the transfer once (one statement time-out), not at every step.
void WriteProgress(StatusReport& status, int16_t progress, bool& progress_failed) {
  if (!progress_failed && status.Status(0, progress) != 0) progress_failed = true;
}

// Opens `path` and takes its size from the open file; errno tells why when
// the file stays null.
AnnouncedFile OpenAnnounced(Env& env, const std::string& path) {
  AnnouncedFile a;
  a.path = path;
  a.file = env.OpenFile(path, "rb");
  FILE* f = a.file.get();
  if (!f) {
    a.open_error = errno;
    return a;
  }
  // A stream buffer as large as a send: fewer reads of the file.
  std::setvbuf(f, nullptr, _IOFBF, kTransferChunkBlocks * kTransferBlockSize);
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    if (end >= 0 && end <= kMaxAnnouncedSize) a.size = end;
  }
  return a;
}

// The read-error line: a file that could not be read in full (a read error,
// or fewer bytes than announced) must not pass as complete.
TransferOutcome ReadError(const Upload& upload, Output& out) {
  out.Log("   Lesefehler in Quelldatei : " + upload.Transferpfad);
  out.Fail("cannot read " + AbsolutePath(upload.Transferpfad) +
           " in full (a read error, or the file shrank)");
  if (out.debug()) ConsoleWrite("Lesefehler in Quelldatei\n");
  return {99};
}

// The announced file at its start, ready to be read (for the checksum).
bool Rewound(const AnnouncedFile& a) {
  return a.file && a.size >= 0 && std::fseek(a.file.get(), 0, SEEK_SET) == 0;
}

Announcement Announce(Upload& upload, Env& env, std::string_view checksum_path, bool wait) {
  AnnouncedFile& a = upload.announced;
  const bool prepared = !a.prepared_for.empty() && a.path == upload.Transferpfad &&
                        a.prepared_for == checksum_path;
  if (!prepared) a = OpenAnnounced(env, upload.Transferpfad);
  a.prepared_for.clear();
  if (!a.file) {
    std::fprintf(stderr, "FileSizeBin Error: %s\n", std::strerror(a.open_error));
    return {"-1", ""};
  }
  if (prepared) {
    if (!a.checksum) return {"-1", ""};  // not sized, or not at its start
    if (!wait) return {std::to_string(a.size), "", true};
    return {std::to_string(a.size), CompleteAnnouncement(upload)};
  }
  if (!Rewound(a)) return {"-1", ""};
  return {std::to_string(a.size), StreamChecksum(a.file.get(), checksum_path, a.size)};
}

}  // namespace

void PrepareTransfer(Upload& upload, Env& env, const std::string& path) {
  AnnouncedFile a = OpenAnnounced(env, path);
  a.prepared_for = path;
  if (Rewound(a)) a.checksum = std::make_unique<BackgroundChecksum>(a.file.get(), path, a.size);
  upload.announced = std::move(a);
}

Announcement AnnounceTransfer(Upload& upload, Env& env, std::string_view checksum_path) {
  return Announce(upload, env, checksum_path, true);
}

Announcement AnnounceTransferLater(Upload& upload, Env& env, std::string_view checksum_path) {
  return Announce(upload, env, checksum_path, false);
}

std::string CompleteAnnouncement(Upload& upload) {
  if (!upload.announced.checksum) return std::string();
  std::string checksum = upload.announced.checksum->Result();
  upload.announced.checksum.reset();
  return checksum;
}

TransferOutcome TransferFile(Upload& upload, SocketChannel* channel, Output& out,
                             StatusReport& status) {
  int16_t& progress = upload.Fortschritt;
  progress = 0;
  // The announced file is this transfer's, and closed when it ends.
  AnnouncedFile source = std::move(upload.announced);
  upload.announced = AnnouncedFile{};
  if (!source.file || source.path != upload.Transferpfad)
    source = OpenAnnounced(out.env(), upload.Transferpfad);
  FILE* f = source.file.get();
  out.SetStep("transfer of " + std::string(FileNameOf(upload.Transferpfad)));
  if (!f) {
    if (out.debug()) ConsoleWrite("Quelldatei auf Server nicht gefunden\n");
    out.Log("Quelldatei auf Server nicht gefunden");
    out.Fail("cannot open " + AbsolutePath(upload.Transferpfad) + ": " +
             std::strerror(source.open_error));
    return {99};
  }
  // The bytes come from the file again, not from what the checksum left in
  // the stream's buffer (a flush drops it), so a file that shrank shows.
  if (source.size < 0 || std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
    return ReadError(upload, out);
  const int64_t total = source.size;
  if (out.debug()) ConsolePrintf("Von %lld Bytes uebertragen:\n", static_cast<long long>(total));
  ProgressBar bar(upload.Transferpfad, total, !out.debug());

  const int64_t step_bytes = total / (100 / kProgressStep);
  int64_t sent = 0;
  int64_t reported = 0;
  bool progress_failed = false;
  uint16_t crc = 0;
  // The terminal sees a byte stream: the file goes out in sends of many
  // blocks.  What can be observed is still counted block by block (progress
  // writes at every 5 %, the debug console's byte counts, the end after the
  // first block shorter than kTransferBlockSize, an empty one when the size
  // is a multiple of it).
  std::vector<char> chunk(kTransferChunkBlocks * kTransferBlockSize);
  for (;;) {
    // Exactly the announced size, whatever the file holds by now.
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), total - sent));
    size_t n = want == 0 ? 0 : std::fread(chunk.data(), 1, want, f);
    // A file that shrank (or a read error): its whole blocks still go out, as
    // they would block by block, then the transfer fails.
    const bool short_read = n != want;
    if (short_read) {
      n -= n % kTransferBlockSize;
      if (n == 0) return ReadError(upload, out);
    }
    crc = Crc16(chunk.data(), n, crc);
    // A send that ends in its time-out (0) has failed as much as one that
    // errs (-1): the terminal took nothing more, and the channel is closed.
    if (!channel ||
        (n > 0 && channel->Send(chunk.data(), static_cast<int>(n), true) != static_cast<int>(n))) {
      int e = channel ? channel->LastError() : kWsaEinval;
      out.Log(StrFormat("   SocketWrite error : %d", e));
      bar.Clear();
      ConsolePrintf("Write Error: %d\n", e);
      const std::string where = StrFormat(" after %lld of %lld bytes", static_cast<long long>(sent),
                                          static_cast<long long>(total));
      if (e == kWsaEconnaborted || e == 10054)
        out.Fail("the terminal closed the connection" + where);
      else
        out.Fail(StrFormat("the connection broke%s: socket error %d", where.c_str(), e));
      return {e};
    }
    size_t offset = 0;
    do {
      const size_t block = std::min<size_t>(kTransferBlockSize, n - offset);
      offset += block;
      sent += static_cast<int64_t>(block);
      if (sent - reported > step_bytes) {
        progress = static_cast<int16_t>(progress + kProgressStep);
        WriteProgress(status, progress, progress_failed);
        reported = sent;
        if (out.debug()) ConsolePrintf("%lld ", static_cast<long long>(sent));
      }
      if (sent == total) {
        progress = 100;
        WriteProgress(status, progress, progress_failed);
        if (out.debug()) ConsolePrintf("%lld\n\n", static_cast<long long>(sent));
      }
      if (block != kTransferBlockSize) {
        bar.Advance(sent);
        bar.Finish();
        return {0, crc};
      }
    } while (offset < n);
    bar.Advance(sent);
    if (short_read) return ReadError(upload, out);
  }
}

}  // namespace kelvara
