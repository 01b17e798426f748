#include "terminal/exchange.h"

#include <cstring>

#include "db/status_record.h"
#include "base/console.h"
#include "terminal/counterpart.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

constexpr int kReceiveCapacity = 2000;
constexpr int kReceiveMinimum = 3;
constexpr size_t kLogAnswerLength = 190;
constexpr size_t kMaxLetzteAntwort = 223;
constexpr size_t kMaxAktivtext = 999;
constexpr int kMaxReportAnswers = 5;
constexpr const char* kNoAnswer = " 99keine Antwort  ";

// One receive as text: the bytes up to the first NUL, as the terminal's
// answers are texts.  Returns the receive's count.
int ReceiveAnswer(RunContext& ctx, std::string& answer) {
  answer.clear();
  if (!ctx.Kanal) return -1;
  char buffer[kReceiveCapacity + 1];
  int n = ctx.Kanal->Receive(buffer, kReceiveCapacity, kReceiveMinimum);
  if (n > 0) {
    buffer[n] = '\0';
    answer.assign(buffer, std::strlen(buffer));
  }
  return n;
}

int ChannelError(RunContext& ctx) { return ctx.Kanal ? ctx.Kanal->LastError() : kWsaEinval; }

// A wrong answer: its code becomes the result; a code that does not read as a
// number above 0 counts as no answer (99).
int JudgeWrong(RunContext& ctx, const std::string& answer) {
  std::string text = answer;
  int code = Atoi(text.substr(0, 3));
  if (text.empty() || code <= 0) {
    text = kNoAnswer;
    code = 99;
  }
  ctx.LetzteAntwort = text.substr(0, 3);
  ctx.Log(StrFormat("   unerwartete Antwort v. Terminal : %d", code));
  int rc = SQL_Update_TrmStatus(ctx.Db, ctx.Terminalname, ctx.Now(), code, ctx.Fortschritt);
  if (rc != 0 && ctx.DebugFlag)
    ConsolePrintf("Schreiben in Tab Qvs1140Trm fehlgeschlagen, Error: %d\n", rc);
  ++ctx.Befehlsindex;
  return code;
}

// Collects the activity report that follows a right answer to QRYACTIVE.
void CollectReport(RunContext& ctx, const std::string& answer) {
  ctx.Aktivtext.clear();
  size_t start = answer.find("\"Typ=");
  if (start != std::string::npos) ctx.Aktivtext = answer.substr(start);
  std::string recent = answer;
  int appended = 0;
  while (recent.find(kReportEnd) == std::string::npos) {
    ReceiveAnswer(ctx, recent);
    if (appended == kMaxReportAnswers) {
      if (ctx.DebugFlag) ConsoleWrite("TimeOut Terminal!!!\n");
      break;
    }
    ctx.Aktivtext += recent;
    ++appended;
  }
  size_t end = ctx.Aktivtext.find(kReportEnd);
  if (end != std::string::npos) ctx.Aktivtext.resize(end);
  if (ctx.Aktivtext.size() > kMaxAktivtext) ctx.Aktivtext.resize(kMaxAktivtext);
  if (ctx.DebugFlag) ConsolePrintf("%s\n", recent.c_str());
}

// Sends the item at Befehlsindex; 0 or the channel's error.
int SendItem(RunContext& ctx) {
  const std::string command = ctx.Befehlsliste[ctx.Befehlsindex].substr(3);
  const std::string wire = command + "\r\n";
  int n = ctx.Kanal ? ctx.Kanal->Send(wire.data(), static_cast<int>(wire.size()), true) : -1;
  if (n == -1) {
    int e = ChannelError(ctx);
    ctx.Log(StrFormat("   Socket-Error Schreiben: %d", e));
    ConsolePrintf("Write Error: %d\n", e);
    return e;
  }
  if (ctx.DebugFlag) {
    // The login commands never show their arguments on the console.
    if (command.find("USER") != std::string::npos || command.find("PASS") != std::string::npos)
      ConsolePrintf("An Terminal gesendet: %s\n", (command.substr(0, 5) + "**********").c_str());
    else
      ConsoleWrite("An Terminal gesendet: " + wire);
  }
  return 0;
}

}  // namespace

void AppendLogin(RunContext& ctx) {
  ctx.Befehlsliste.Append(kLoginGreeting);
  ctx.Befehlsliste.Append(kLoginUser);
  ctx.Befehlsliste.Append(kLoginPass);
}

int ExchangeCommands(RunContext& ctx, int continuation) {
  for (;;) {
    // Nothing left to answer (a list the job did not extend): done.
    if (ctx.Befehlsindex < 0 || ctx.Befehlsindex >= ctx.Befehlsliste.Count()) return 0;
    ctx.Antwortpuffer.clear();
    std::string& answer = ctx.Antwortpuffer;
    if (continuation == 1) {
      answer = "200";
      continuation = 0;
    } else {
      int n = ReceiveAnswer(ctx, answer);
      if (n < 1) {
        int e = ChannelError(ctx);
        ctx.Log(StrFormat("   Socket-Error Lesen : %d", e));
        if (ctx.DebugFlag) ConsolePrintf("Read-Error: %d\n", e);
        return e;
      }
      std::string shown = static_cast<size_t>(n) <= kLogAnswerLength
                              ? answer.substr(0, answer.size() >= 2 ? answer.size() - 2 : 0)
                              : answer.substr(0, kLogAnswerLength);
      ctx.Log("   Terminalantwort:" + shown);
      if (ctx.DebugFlag) ConsoleWrite("Terminalantwort: " + answer);
    }
    ctx.LetzteAntwort = answer.size() >= 2 ? answer.substr(0, answer.size() - 2) : std::string();
    if (ctx.LetzteAntwort.size() > kMaxLetzteAntwort) ctx.LetzteAntwort.resize(kMaxLetzteAntwort);

    const std::string item = ctx.Befehlsliste[ctx.Befehlsindex];
    if (answer.substr(0, 3) != item.substr(0, 3)) return JudgeWrong(ctx, answer);

    const std::string command = item.substr(3);
    if (command.starts_with("QRYACTIVE")) CollectReport(ctx, answer);
    if (command.starts_with("DOWNLOAD") && item.find("BEGIN") != std::string::npos) {
      int r = TransferFile(ctx);
      if (r != 0) {
        ctx.Log(StrFormat("   Fehler beim Download : %d", r));
        if (ctx.DebugFlag) ConsolePrintf("Fehler beim Download: %d\n", r);
        return r;
      }
    }
    if (command.starts_with("DOWNLOAD") && item.find("END") != std::string::npos)
      ctx.Log("   Antwort v. Terminal : " + ctx.LetzteAntwort);
    if (command.starts_with("GETTIME"))
      ctx.Terminalzeit = answer.size() > kClockTextOffset
                             ? answer.substr(kClockTextOffset, kClockTextLength)
                             : std::string();

    ++ctx.Befehlsindex;
    if (ctx.Befehlsindex >= ctx.Befehlsliste.Count()) return 0;
    int e = SendItem(ctx);
    if (e != 0) return e;
  }
}

}  // namespace kelvara
