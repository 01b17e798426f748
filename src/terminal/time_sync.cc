#include "terminal/time_sync.h"

#include <cmath>
#include <cstdlib>

#include "platform/clock.h"
#include "base/console.h"
#include "terminal/counterpart.h"
#include "terminal/exchange.h"

namespace kelvara {

int ParseNumber(std::string_view text, int width, int must_be_nonzero, int* value) {
  *value = Atoi(text.substr(0, static_cast<size_t>(width)));
  return (must_be_nonzero == 1 && *value == 0) ? -1 : 0;
}

int SetHostClock(const std::tm& local) { return SetHostLocalTime(local) ? 0 : 98; }

namespace {

int FormatError(RunContext& ctx) {
  ctx.Log("   Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!");
  if (ctx.DebugFlag)
    ConsoleWrite("Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!\n");
  return 98;
}

}  // namespace

int TerminalTime(RunContext& ctx) {
  if (ctx.Typ == 21)
    ctx.Log("-->Uhrzeit lesen");
  else
    ctx.Log("-->Host synchronisieren, max. Zeitdifferenz = " + ctx.Profil + " Min.");

  std::string login = std::string(kClockLoginPrefix) + ctx.TimeStamp("ddmmyyyyhhminss", -1);
  ctx.Befehlsliste.Append(kLoginGreeting);
  ctx.Befehlsliste.Append("331USER " + login);
  ctx.Befehlsliste.Append("230PASS " + login);
  ctx.Befehlsliste.Append("200GETTIME");
  ctx.Befehlsindex = 0;
  int rc = ExchangeCommands(ctx, 0);
  if (rc != 0) return rc;

  const std::string& t = ctx.Terminalzeit;
  char status = t.empty() ? '\0' : t[0];
  if (ctx.Typ == 21) {
    std::string reading = t.size() > 2 ? t.substr(2) : std::string();
    ConsolePrintf("DatumUhrzeit=%14s, Datumsformat=1, Funkuhrstatus=%c\n", reading.c_str(), status);
    return 0;
  }

  if (status != '-') {
    ctx.Log("   Funkuhr nicht synchronisiert !!");
    if (ctx.DebugFlag) ConsoleWrite("Funkuhr nicht synchronisiert !!\n");
    return 0;
  }
  auto field = [&](size_t pos) { return pos < t.size() ? std::string_view(t).substr(pos) : std::string_view(); };
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (ParseNumber(field(2), 2, 1, &day) != 0) return FormatError(ctx);
  if (ParseNumber(field(4), 2, 1, &month) != 0) return FormatError(ctx);
  ParseNumber(field(6), 4, 0, &year);
  bool bad = year < 1900;
  ParseNumber(field(10), 2, 0, &hour);
  ParseNumber(field(12), 2, 0, &minute);
  ParseNumber(field(14), 2, 0, &second);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) bad = true;

  std::tm terminal{};
  terminal.tm_mday = day;
  terminal.tm_mon = month - 1;
  terminal.tm_year = year - 1900;
  terminal.tm_hour = hour;
  terminal.tm_min = minute;
  terminal.tm_sec = second;
  terminal.tm_isdst = -1;
  std::time_t terminal_time = MakeLocalTime(terminal);
  if (terminal_time == static_cast<std::time_t>(-1) || bad) return FormatError(ctx);

  double difference = std::fabs(std::difftime(CurrentTime(), terminal_time));
  double limit = std::atof(ctx.Profil.c_str()) * 60.0;
  if (difference > limit) {
    ctx.Log(StrFormat("   Zeitdifferenz zu gro\xDF (%f Minuten)", difference / 60));
    if (ctx.DebugFlag) ConsoleWrite("ZeitDifferenz zu gross\n");
    return 0;
  }
  if (SetHostClock(terminal) == 0) {
    ctx.Log("   Synchronisation Host ok");
    if (ctx.DebugFlag) ConsoleWrite("Synchronisation Host erfolgreich.\n");
    return 0;
  }
  ctx.Log("   Synchronisation Host fehlgeschlagen!!!");
  if (ctx.DebugFlag) ConsoleWrite("Synchronisation Host fehlgeschlagen!!\n");
  return 98;
}

}  // namespace kelvara
