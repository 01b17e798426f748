#include "terminal/transfer.h"

#include <cstdio>

#include "db/status_record.h"
#include "platform/path.h"
#include "base/console.h"
#include "terminal/crc16.h"

namespace kelvara {

namespace {

constexpr int kProgressStep = 5;

void WriteProgress(RunContext& ctx) {
  SQL_Update_TrmStatus(ctx.Db, ctx.Terminalname, ctx.Now(), 0, ctx.Fortschritt);
}

}  // namespace

int TransferFile(RunContext& ctx) {
  ctx.Fortschritt = 0;
  FILE* f = OpenFile(ctx.Transferpfad, "rb");
  if (!f) {
    if (ctx.DebugFlag) ConsoleWrite("Quelldatei auf Server nicht gefunden\n");
    ctx.Log("Quelldatei auf Server nicht gefunden");
    return 99;
  }
  // A larger stream buffer than the block size: fewer reads of the file.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  int64_t total = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) total = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (ctx.DebugFlag) ConsolePrintf("Von %lld Bytes uebertragen:\n", static_cast<long long>(total));

  const int64_t step_bytes = total / (100 / kProgressStep);
  int64_t sent = 0;
  int64_t reported = 0;
  uint16_t crc = 0;
  char block[kTransferBlockSize];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, f);
    if (std::ferror(f)) {
      // A short block from a read error must not pass as the end of the file.
      std::fclose(f);
      ctx.Log("   Lesefehler in Quelldatei : " + ctx.Transferpfad);
      if (ctx.DebugFlag) ConsoleWrite("Lesefehler in Quelldatei\n");
      return 99;
    }
    crc = Crc16(block, n, crc);
    if (!ctx.Kanal || ctx.Kanal->Send(block, static_cast<int>(n), true) == -1) {
      int e = ctx.Kanal ? ctx.Kanal->LastError() : kWsaEinval;
      ctx.Log(StrFormat("   SocketWrite error : %d", e));
      ConsolePrintf("Write Error: %d\n", e);
      std::fclose(f);
      return e;
    }
    sent += static_cast<int64_t>(n);
    if (sent - reported > step_bytes) {
      ctx.Fortschritt = static_cast<int16_t>(ctx.Fortschritt + kProgressStep);
      WriteProgress(ctx);
      reported = sent;
      if (ctx.DebugFlag) ConsolePrintf("%lld ", static_cast<long long>(sent));
    }
    if (sent == total) {
      ctx.Fortschritt = 100;
      WriteProgress(ctx);
      if (ctx.DebugFlag) ConsolePrintf("%lld\n\n", static_cast<long long>(sent));
    }
    if (n != sizeof block) {
      std::fclose(f);
      int end_index = ctx.Befehlsindex + 1;
      if (end_index < ctx.Befehlsliste.Count())
        ctx.Befehlsliste[end_index] += StrFormat("%x", crc);
      return 0;
    }
  }
}

}  // namespace kelvara
