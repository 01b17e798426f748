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
// terminal's answers are texts.  Returns the receive's count.
int ReceiveAnswer(Session& s, std::string& answer) {
  answer.clear();
  if (!s.Kanal) return -1;
  std::string raw;
  int n = s.Kanal->ReceiveLine(raw, kAnswerCapacity, kAnswerMinimum);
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

int ChannelError(Session& s) { return s.Kanal ? s.Kanal->LastError() : kWsaEinval; }

// The conversation is out of step: the status row gets the code and the
// current progress, as for a wrong answer, and nothing more is sent on this
// connection.
int Stop(Session& s, int code) {
  s.row.Report(code, s.Fortschritt);
  s.stopped = code;
  return code;
}

// A receive that brought no answer: the channel's error ends the exchange.
int ReadFailure(Session& s) {
  int e = ChannelError(s);
  s.out.Log(StrFormat("   Socket-Error Lesen : %d", e));
  if (s.out.debug()) ConsolePrintf("Read-Error: %d\n", e);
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
  s.LetzteAntwort = text.substr(0, 3);
  s.LetzteAntwortFalsch = true;
  s.out.Log(StrFormat("   unerwartete Antwort v. Terminal : %d", code));
  s.row.Report(code, s.Fortschritt);
  ++s.Befehlsindex;
  if (s.Befehlsindex < s.Befehlsliste.Count()) s.stopped = code;
  return code;
}

// Collects the activity report that follows a right answer to QRYACTIVE: the
// further answers until "200 END" has arrived anywhere in what was collected
// (also split over two answers), at most five appended.  0, or the channel's
// error when a receive brings no answer.
int CollectReport(Session& s, const std::string& answer) {
  s.Aktivtext.clear();
  size_t start = answer.find("\"Typ=");
  if (start != std::string::npos) s.Aktivtext = answer.substr(start);
  std::string collected = answer;
  std::string recent = answer;
  int appended = 0;
  while (collected.find(kReportEnd) == std::string::npos) {
    if (ReceiveAnswer(s, recent) < 1) return ReadFailure(s);
    collected += recent;
    if (appended == kMaxReportAnswers) {
      if (s.out.debug()) ConsoleWrite("TimeOut Terminal!!!\n");
      break;
    }
    s.Aktivtext += recent;
    ++appended;
  }
  size_t end = s.Aktivtext.find(kReportEnd);
  if (end != std::string::npos) s.Aktivtext.resize(end);
  if (s.Aktivtext.size() > kMaxAktivtext) s.Aktivtext.resize(kMaxAktivtext);
  if (s.out.debug()) ConsoleWriteOutside(recent + "\n");
  return 0;
}

// Sends the item at Befehlsindex; 0 or the channel's error.
int SendItem(Session& s) {
  if (s.Befehlsindex == s.checksum_due) {
    s.checksum_due = -1;
    s.Befehlsliste[s.Befehlsindex] += CompleteAnnouncement(s);
  }
  const std::string command = s.Befehlsliste[s.Befehlsindex].substr(3);
  const std::string wire = command + "\r\n";
  int n = s.Kanal ? s.Kanal->Send(wire.data(), static_cast<int>(wire.size()), true) : -1;
  if (n == -1) {
    int e = ChannelError(s);
    s.out.Log(StrFormat("   Socket-Error Schreiben: %d", e));
    ConsolePrintf("Write Error: %d\n", e);
    return Stop(s, e);
  }
  if (s.out.debug()) {
    // The login commands never show their arguments on the console.
    if (command.find("USER") != std::string::npos || command.find("PASS") != std::string::npos)
      ConsolePrintf("An Terminal gesendet: %s\n", (command.substr(0, 5) + "**********").c_str());
    else
      ConsoleWriteOutside("An Terminal gesendet: " + wire);
  }
  return 0;
}

}  // namespace

void AppendLogin(Session& s) {
  s.Befehlsliste.Append(kLoginGreeting);
  s.Befehlsliste.Append(kLoginUser);
  s.Befehlsliste.Append(kLoginPass);
}

int ExchangeCommands(Session& s, int continuation) {
  // A conversation out of step sends nothing more.
  if (!s.InStep()) return s.stopped;
  for (;;) {
    // Nothing left to answer (a list the job did not extend): done.
    if (s.Befehlsindex < 0 || s.Befehlsindex >= s.Befehlsliste.Count()) return 0;
    s.Antwortpuffer.clear();
    std::string& answer = s.Antwortpuffer;
    if (continuation == 1) {
      answer = "200";
      continuation = 0;
    } else {
      if (ReceiveAnswer(s, answer) < 1) return ReadFailure(s);
      s.out.Log("   Terminalantwort:" + WithoutLineEnd(answer).substr(0, kLogAnswerLength));
      if (s.out.debug()) ConsoleWriteOutside("Terminalantwort: " + answer);
    }
    s.LetzteAntwort = WithoutLineEnd(answer);
    if (s.LetzteAntwort.size() > kMaxLetzteAntwort) s.LetzteAntwort.resize(kMaxLetzteAntwort);

    const std::string item = s.Befehlsliste[s.Befehlsindex];
    if (answer.substr(0, 3) != item.substr(0, 3)) return JudgeWrong(s, answer);
    s.LetzteAntwortFalsch = false;

    const std::string command = item.substr(3);
    if (command.starts_with("QRYACTIVE")) {
      int e = CollectReport(s, answer);
      if (e != 0) return e;
    }
    if (command.starts_with("DOWNLOAD") && item.find("BEGIN") != std::string::npos) {
      int r = TransferFile(s);
      if (r != 0) {
        s.out.Log(StrFormat("   Fehler beim Download : %d", r));
        if (s.out.debug()) ConsolePrintf("Fehler beim Download: %d\n", r);
        return Stop(s, r);
      }
    }
    if (command.starts_with("DOWNLOAD") && item.find("END") != std::string::npos)
      s.out.Log("   Antwort v. Terminal : " + s.LetzteAntwort);
    if (command.starts_with("GETTIME"))
      s.Terminalzeit = answer.size() > kClockTextOffset
                             ? answer.substr(kClockTextOffset, kClockTextLength)
                             : std::string();

    ++s.Befehlsindex;
    if (s.Befehlsindex >= s.Befehlsliste.Count()) return 0;
    int e = SendItem(s);
    if (e != 0) return e;
  }
}

}  // namespace kelvara
