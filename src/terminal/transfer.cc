#include "terminal/transfer.h"

#include <cstdio>

#include "base/console.h"
#include "terminal/crc16.h"
#include "terminal/progress_bar.h"

namespace kelvara {

namespace {

constexpr int kProgressStep = 5;

// A failed progress write does not stop the transfer.
void WriteProgress(Session& s) { (void)s.row.Status(0, s.Fortschritt); }

}  // namespace

int TransferFile(Session& s) {
  s.Fortschritt = 0;
  File file = s.env.OpenFile(s.Transferpfad, "rb");
  FILE* f = file.get();
  if (!f) {
    if (s.out.debug()) ConsoleWrite("Quelldatei auf Server nicht gefunden\n");
    s.out.Log("Quelldatei auf Server nicht gefunden");
    return 99;
  }
  // A larger stream buffer than the block size: fewer reads of the file.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  int64_t total = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) total = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (s.out.debug()) ConsolePrintf("Von %lld Bytes uebertragen:\n", static_cast<long long>(total));
  ProgressBar bar(s.Transferpfad, total, !s.out.debug());

  const int64_t step_bytes = total / (100 / kProgressStep);
  int64_t sent = 0;
  int64_t reported = 0;
  uint16_t crc = 0;
  char block[kTransferBlockSize];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, f);
    if (std::ferror(f)) {
      // A short block from a read error must not pass as the end of the file.
      s.out.Log("   Lesefehler in Quelldatei : " + s.Transferpfad);
      if (s.out.debug()) ConsoleWrite("Lesefehler in Quelldatei\n");
      return 99;
    }
    crc = Crc16(block, n, crc);
    if (!s.Kanal || s.Kanal->Send(block, static_cast<int>(n), true) == -1) {
      int e = s.Kanal ? s.Kanal->LastError() : kWsaEinval;
      s.out.Log(StrFormat("   SocketWrite error : %d", e));
      bar.Clear();
      ConsolePrintf("Write Error: %d\n", e);
      return e;
    }
    sent += static_cast<int64_t>(n);
    bar.Advance(sent);
    if (sent - reported > step_bytes) {
      s.Fortschritt = static_cast<int16_t>(s.Fortschritt + kProgressStep);
      WriteProgress(s);
      reported = sent;
      if (s.out.debug()) ConsolePrintf("%lld ", static_cast<long long>(sent));
    }
    if (sent == total) {
      s.Fortschritt = 100;
      WriteProgress(s);
      if (s.out.debug()) ConsolePrintf("%lld\n\n", static_cast<long long>(sent));
    }
    if (n != sizeof block) {
      int end_index = s.Befehlsindex + 1;
      if (end_index < s.Befehlsliste.Count())
        s.Befehlsliste[end_index] += StrFormat("%x", crc);
      return 0;
    }
  }
}

}  // namespace kelvara
