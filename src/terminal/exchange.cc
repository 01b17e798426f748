#include "terminal/exchange.h"

#include <cstring>

#include "base/console.h"
#include "terminal/counterpart.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

constexpr size_t kAnswerCapacity = 2000;
constexpr size_t kAnswerMinimum = 3;
constexpr size_t kLogAnswerLength = 190;
constexpr size_t kMaxLetzteAntwort = 223;
constexpr size_t kMaxAktivtext = 999;
constexpr int kMaxReportAnswers = 5;
constexpr const char* kNoAnswer = " 99keine Antwort  ";

// One answer, framed by its line end (SocketChannel::ReceiveLine: at most
// 2000 bytes kept; at least three when the terminal closes first; none when
// the time-out ends first), as text: the bytes up to the first NUL, as the
// terminal's answers are texts.  `awaited` is what the notice of a long wait
// says the terminal is to do.  Returns the receive's count.
int ReceiveAnswer(Session& s, std::string& answer, std::string_view awaited) {
  answer.clear();
  if (!s.talk.Kanal) return -1;
  std::string raw;
  int n = s.talk.Kanal->ReceiveLine(raw, kAnswerCapacity, kAnswerMinimum, awaited);
  if (n > 0) answer.assign(raw.c_str());
  return n;
}

// The answer without its line end (LF, and a CR before it).
std::string WithoutLineEnd(const std::string& answer) {
  std::string line = answer;
  if (line.ends_with('\n')) {
    line.pop_back();
    if (line.ends_with('\r')) line.pop_back();
  }
  return line;
}

// What the terminal is to do when a wait for the answer to `item` lasts:
// greet (the item that answers no command), or answer the command, named by
// its first word as sent (never what follows it, as USER and PASS carry the
// login's credentials).
std::string Awaited(const CommandItem& item) {
  if (item.text.empty()) return "to greet";
  return "to answer " + item.text.substr(0, item.text.find(' '));
}

int ChannelError(Session& s) { return s.talk.Kanal ? s.talk.Kanal->LastError() : kWsaEinval; }

// The step a command item stands for in the failure line: the greeting and
// the credentials are the login; any other command by its first word.
std::string StepOf(const CommandItem& item) {
  const std::string& text = item.text;
  if (text.empty() || text.starts_with("USER ") || text.starts_with("PASS ")) return "login";
  return "command " + text.substr(0, text.find(' '));
}

bool IsLogin(const CommandItem& item) { return StepOf(item) == "login"; }

// An answer as the failure line quotes it: without its line end, shortened.
std::string QuotedAnswer(const std::string& answer) {
  constexpr size_t kQuoted = 120;
  std::string line = answer.substr(0, answer.find_first_of("\r\n"));
  if (line.size() > kQuoted) line = line.substr(0, kQuoted) + "...";
  return "\"" + line + "\"";
}

// The conversation is out of step: the status row gets the code and the
// current progress, as for a wrong answer, and nothing more is sent on this
// connection.
int Stop(Session& s, int code) {
  s.row.Report(code, s.upload.Fortschritt);
  s.talk.stopped = code;
  return code;
}

// A receive that brought no answer: the channel's error ends the exchange.
int ReadFailure(Session& s) {
  int e = ChannelError(s);
  s.out.Log(StrFormat("   Socket-Error Lesen : %d", e));
  if (s.out.debug()) ConsolePrintf("Read-Error: %d\n", e);
  if (s.talk.Kanal && s.talk.Kanal->PeerClosed())
    s.out.Fail("the terminal closed the connection without an answer");
  else if (e == kWsaEwouldblock)
    s.out.Fail(StrFormat("no answer from the terminal within %d s", kSocketTimeoutSeconds));
  else
    s.out.Fail("no answer: " + SocketCause(e));
  return Stop(s, e);
}

// A wrong answer: its code becomes the result; a code that does not read as a
// number above 0 counts as no answer (99).  With commands behind the refused
// one the conversation is out of step.
int JudgeWrong(Session& s, const std::string& answer) {
  std::string text = answer;
  int code = Atoi(text.substr(0, 3));
  if (text.empty() || code <= 0) {
    text = kNoAnswer;
    code = 99;
  }
  const CommandItem& item = s.talk.Befehlsliste[static_cast<size_t>(s.talk.Befehlsindex)];
  if (code == 99)
    s.out.Fail("the terminal's answer has no answer code: " + QuotedAnswer(answer));
  else if (IsLogin(item))
    s.out.Fail("the terminal refused the login: " + QuotedAnswer(answer));
  else
    s.out.Fail("the terminal refused the command: " + QuotedAnswer(answer));
  s.answers.LetzteAntwort = text.substr(0, 3);
  s.answers.LetzteAntwortFalsch = true;
  s.out.Log(StrFormat("   unerwartete Antwort v. Terminal : %d", code));
  s.row.Report(code, s.upload.Fortschritt);
  ++s.talk.Befehlsindex;
  if (!s.talk.AllAnswered()) s.talk.stopped = code;
  return code;
}

// Collects the activity report that follows a right answer to QRYACTIVE: the
// further answers until "200 END" has arrived anywhere in what was collected
// (also split over two answers), at most five appended.  0, or the channel's
// error when a receive brings no answer.
int CollectReport(Session& s, const std::string& answer) {
  std::string& report = s.answers.Aktivtext;
  report.clear();
  size_t start = answer.find("\"Typ=");
  if (start != std::string::npos) report = answer.substr(start);
  std::string collected = answer;
  std::string recent = answer;
  int appended = 0;
  while (collected.find(kReportEnd) == std::string::npos) {
    if (ReceiveAnswer(s, recent, "to send the rest of its activity report") < 1)
      return ReadFailure(s);
    collected += recent;
    if (appended == kMaxReportAnswers) {
      if (s.out.debug()) ConsoleWrite("TimeOut Terminal!!!\n");
      break;
    }
    report += recent;
    ++appended;
  }
  size_t end = report.find(kReportEnd);
  if (end != std::string::npos) report.resize(end);
  if (report.size() > kMaxAktivtext) report.resize(kMaxAktivtext);
  if (s.out.debug()) ConsoleWriteOutside(recent + "\n");
  return 0;
}

// Sends the item at Befehlsindex; 0 or the channel's error.
int SendItem(Session& s) {
  CommandItem& item = s.talk.Befehlsliste[static_cast<size_t>(s.talk.Befehlsindex)];
  if (item.checksum_pending) {
    item.checksum_pending = false;
    item.text += CompleteAnnouncement(s.upload);
  }
  s.out.SetStep(StepOf(item));
  const std::string& command = item.text;
  const std::string wire = command + "\r\n";
  SocketChannel* channel = s.talk.Kanal.get();
  int n = channel ? channel->Send(wire.data(), static_cast<int>(wire.size()), true) : -1;
  // A send that ended in its time-out (0) has failed like one that erred.
  if (n != static_cast<int>(wire.size())) {
    int e = ChannelError(s);
    s.out.Log(StrFormat("   Socket-Error Schreiben: %d", e));
    ConsolePrintf("Write Error: %d\n", e);
    s.out.Fail("cannot send: " + SocketCause(e));
    return Stop(s, e);
  }
  if (s.out.debug()) {
    // The debug console never shows what follows USER or PASS (the login's
    // credentials, or a password inside a registry value).
    if (command.find("USER") != std::string::npos || command.find("PASS") != std::string::npos)
      ConsolePrintf("An Terminal gesendet: %s\n", (command.substr(0, 5) + "**********").c_str());
    else
      ConsoleWriteOutside("An Terminal gesendet: " + wire);
  }
  return 0;
}

// The terminal's answer to a download, in the log.
void LogVerdict(Session& s) { s.out.Log("   Antwort v. Terminal : " + s.answers.LetzteAntwort); }

// The follow-up of a right answer to `item`; 0, or the failure that stops
// the conversation.
int CarryOut(Session& s, CommandItem& item, const std::string& answer) {
  switch (item.follow_up) {
    case FollowUp::kNone:
      return 0;
    case FollowUp::kCollectReport:
      return CollectReport(s, answer);
    case FollowUp::kSendFile: {
      TransferOutcome sent = TransferFile(s.upload, s.talk.Kanal.get(), s.out, s.row);
      if (sent.result != 0) {
        s.out.Log(StrFormat("   Fehler beim Download : %d", sent.result));
        if (s.out.debug()) ConsolePrintf("Fehler beim Download: %d\n", sent.result);
        return Stop(s, sent.result);
      }
      // The download end behind the start carries the CRC of what was sent.
      const size_t end = static_cast<size_t>(s.talk.Befehlsindex) + 1;
      if (end < s.talk.Befehlsliste.size())
        s.talk.Befehlsliste[end].text += StrFormat("%x", sent.crc);
      if (item.logs_answer) LogVerdict(s);
      return 0;
    }
    case FollowUp::kDownloadEnd:
      LogVerdict(s);
      return 0;
    case FollowUp::kCaptureClock:
      s.answers.Terminalzeit = answer.size() > kClockTextOffset
                                   ? answer.substr(kClockTextOffset, kClockTextLength)
                                   : std::string();
      return 0;
  }
  return 0;
}

// From the item at Befehlsindex: its answer is read and judged, its
// follow-up carried out, the next item sent, and so on to the end of the
// list.
int Converse(Session& s) {
  Conversation& talk = s.talk;
  for (;;) {
    if (talk.AllAnswered()) return 0;
    s.out.SetStep(StepOf(talk.Befehlsliste[static_cast<size_t>(talk.Befehlsindex)]));
    std::string answer;
    const std::string awaited = Awaited(talk.Befehlsliste[static_cast<size_t>(talk.Befehlsindex)]);
    if (ReceiveAnswer(s, answer, awaited) < 1) return ReadFailure(s);
    s.out.Log("   Terminalantwort:" + WithoutLineEnd(answer).substr(0, kLogAnswerLength));
    if (s.out.debug()) ConsoleWriteOutside("Terminalantwort: " + answer);
    s.answers.LetzteAntwort = WithoutLineEnd(answer);
    if (s.answers.LetzteAntwort.size() > kMaxLetzteAntwort)
      s.answers.LetzteAntwort.resize(kMaxLetzteAntwort);

    CommandItem& item = talk.Befehlsliste[static_cast<size_t>(talk.Befehlsindex)];
    if (answer.substr(0, 3) != std::to_string(item.expected)) return JudgeWrong(s, answer);
    s.answers.LetzteAntwortFalsch = false;
    if (int e = CarryOut(s, item, answer); e != 0) return e;

    ++talk.Befehlsindex;
    if (talk.AllAnswered()) return 0;
    if (int e = SendItem(s); e != 0) return e;
  }
}

}  // namespace

void AppendLogin(Conversation& talk) {
  talk.ExpectGreeting();
  talk.Add(kCodeUserOk, std::string("USER ") + kSupervisorUser);
  talk.Add(kCodeLoggedIn, std::string("PASS ") + kSupervisorPassword);
}

int ExchangeCommands(Session& s) {
  // A conversation out of step sends nothing more.
  if (!s.talk.InStep()) return s.talk.stopped;
  return Converse(s);
}

int ContinueAfterJudgedAnswer(Session& s) {
  if (!s.talk.InStep()) return s.talk.stopped;
  s.answers.LetzteAntwort = std::to_string(kCodeOk);
  s.answers.LetzteAntwortFalsch = false;
  if (s.talk.AllAnswered()) return 0;
  if (int e = SendItem(s); e != 0) return e;
  return Converse(s);
}

}  // namespace kelvara
