// Session: the conversation with one terminal and the parts it works with.
//
// A session owns the channel to the terminal and the exchange's state (the
// command list with its index, the last answer, the collected report, the
// clock text, the progress and the file being transferred).  It refers to the
// run's output, the terminal's status row and the environment, which outlive
// it.  A run has one session; a run of type 50 opens and closes its channel
// once per design.
#ifndef KELVARA_TERMINAL_SESSION_H_
#define KELVARA_TERMINAL_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/output.h"
#include "base/text.h"
#include "db/status_row.h"
#include "platform/env.h"
#include "terminal/checksum.h"
#include "terminal/socket_channel.h"

namespace kelvara {

constexpr uint16_t kTerminalPort = 5010;
constexpr int kSocketTimeoutSeconds = 30;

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

struct Session {
  Session(Output& out, StatusRow& row, Env& env) : out(out), row(row), env(env) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Output& out;
  StatusRow& row;
  Env& env;

  // The channel to the terminal; null when none exists.
  std::unique_ptr<SocketChannel> Kanal;

  // Command list and exchange state.
  StringList Befehlsliste;
  int32_t Befehlsindex = 0;
  std::string Antwortpuffer;
  std::string LetzteAntwort;  // at most 223 characters
  // The last answer was judged wrong (only then does the end of run take the
  // exit code from it).
  bool LetzteAntwortFalsch = false;
  std::string Aktivtext;      // at most 999 characters
  std::string Terminalzeit;   // at most 16 characters
  int16_t Fortschritt = 0;
  std::string Transferpfad;
  AnnouncedFile announced;
  // The command at this index is a download start whose checksum was still
  // being computed when the list was built: the checksum is appended just
  // before the command is sent (-1: none).
  int32_t checksum_due = -1;

  // Nonzero: the conversation on this connection stopped out of step (a
  // refusal with commands behind it, a socket error, a failed transfer, or a
  // channel that could not be opened), with this code.  Nothing more is sent
  // on the connection; every further exchange returns the code at once.
  int stopped = 0;
  bool InStep() const { return stopped == 0; }
};

// Creates the channel, resolves the terminal name, sets port and time-out and
// connects, with the set-up's console and log lines.  0 or the socket error
// code (Kanal may then be null or unconnected, and the session counts as
// stopped with that code).  A new connection starts a new conversation.
[[nodiscard]] int OpenChannel(Session& s, const std::string& terminal_name);

// Closes and releases the channel, if any.
void CloseChannel(Session& s);

// The socket-error path: logs the error, writes it as the status code and
// writes the end mark.
void SocketErrorPath(Session& s, int error);

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_SESSION_H_
