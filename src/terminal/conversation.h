// The conversation with one terminal, as typed data.
//
// A job describes what it says to the terminal as a list of command items.
// Each item is one step of the conversation: the command the program sends
// (none for the first item of a connection, whose answer is the terminal's
// greeting), the answer code that lets the conversation go on, and what is
// done with that right answer before the next command goes out (the
// follow-up).  The engine (exchange.h) sends each command, judges its answer
// against the item's code and dispatches on the item's follow-up; it never
// reads a command's text to decide what to do.
//
// Conversation owns the channel to the terminal, the command list and the
// position in it, and whether the conversation is still in step.
#ifndef KELVARA_TERMINAL_CONVERSATION_H_
#define KELVARA_TERMINAL_CONVERSATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/counterpart.h"
#include "terminal/socket_channel.h"

namespace kelvara {

// What the engine does with a right answer before it sends the next command.
enum class FollowUp {
  kNone,
  // The answer opens an activity report: the further answers up to
  // "200 END" are collected (CapturedAnswers::Aktivtext).
  kCollectReport,
  // The answer accepts a download start: the announced file is sent, and
  // its CRC-16 (lower-case hexadecimal) completes the next command, the
  // download end.
  kSendFile,
  // The answer is the terminal's verdict on a download: it is logged.
  kDownloadEnd,
  // The answer carries the terminal's clock: its clock text is kept
  // (CapturedAnswers::Terminalzeit).
  kCaptureClock,
};

struct CommandItem {
  // The answer code that lets the conversation go on.
  int expected = kCodeOk;
  // The command as sent, without its line end; empty for the greeting,
  // which answers no command.
  std::string text;
  FollowUp follow_up = FollowUp::kNone;
  // A download start whose checksum was still being computed when the list
  // was built: the checksum is appended just before the command is sent.
  bool checksum_pending = false;
  // A download start whose answer is also logged as a download end's is
  // (AddDownloadStart).
  bool logs_answer = false;
};

struct Conversation {
  // The channel to the terminal; null when none exists.
  std::unique_ptr<SocketChannel> Kanal;

  std::vector<CommandItem> Befehlsliste;
  // The item whose answer comes next; the list's size when every item is
  // answered.
  int32_t Befehlsindex = 0;

  // Nonzero: the conversation on this connection stopped out of step (a
  // refusal with commands behind it, a socket error, a failed transfer, or a
  // channel that could not be opened), with this code.  Nothing more is sent
  // on the connection; every further exchange returns the code at once.
  int stopped = 0;
  bool InStep() const { return stopped == 0; }

  // The first item of a connection: the greeting, which answers no command.
  void ExpectGreeting() { Befehlsliste.push_back({kCodeOk, std::string(), FollowUp::kNone}); }
  // A command and the code of its right answer.
  void Add(int expected, std::string text, FollowUp follow_up = FollowUp::kNone) {
    Befehlsliste.push_back({expected, std::move(text), follow_up});
  }
  // A download start: a right answer sends the announced file.  A start
  // whose text holds "END" (a file name with END in it) has its answer
  // logged as well, like a download end's: the log has always shown that
  // line, and readers of the log may count on it.
  void AddDownloadStart(std::string text) {
    const bool names_end = text.find("END") != std::string::npos;
    Add(kCodeOk, std::move(text), FollowUp::kSendFile);
    Befehlsliste.back().logs_answer = names_end;
  }
  // An empty list, for a new job on the connection.
  void Restart() {
    Befehlsliste.clear();
    Befehlsindex = 0;
  }
  bool AllAnswered() const {
    return Befehlsindex < 0 || static_cast<size_t>(Befehlsindex) >= Befehlsliste.size();
  }
};

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_CONVERSATION_H_
