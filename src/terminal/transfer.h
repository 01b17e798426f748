// File transfer: streams Transferpfad to the terminal in 512-byte blocks,
// writes the progress into the status row and appends the file's CRC-16 to
// the download end command (the item behind Befehlsindex).
#ifndef KELVARA_TERMINAL_TRANSFER_H_
#define KELVARA_TERMINAL_TRANSFER_H_

#include "terminal/session.h"

namespace kelvara {

constexpr int kTransferBlockSize = 512;

// 0 sent; 99 when the file cannot be opened or read; the channel's last error
// after a failed send.
[[nodiscard]] int TransferFile(Session& s);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_TRANSFER_H_
