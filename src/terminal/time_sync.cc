/*
 * Reads the terminal's clock through the command exchange and either prints it (Typ 21) or, for
 * any other Typ, sets the host's local time to it. TerminalTime queues a login and GETTIME, runs
 * ExchangeCommands, then parses the captured answer in Terminalzeit by fixed positions with
 * ParseNumber. It builds a std::tm, checks it with MakeLocalTime and passes it to SetHostClock.
 * Parse and clock-setting failures end with 98, while a status other than '-' or too large a
 * difference end with the default outcome.
 */
#include "terminal/time_sync.h"

#include <cmath>
#include <cstdlib>

#include "platform/clock.h"
#include "base/console.h"
#include "terminal/counterpart.h"
#include "terminal/exchange.h"

namespace kelvara {

// Only the first width characters reach Atoi (substr clamps at the end), so "0512" with width 2
// hands over "05"; only must_be_nonzero == 1 turns a zero into -1.
int ParseNumber(std::string_view text, int width, int must_be_nonzero, int* value) {
  *value = Atoi(text.substr(0, static_cast<size_t>(width)));
  return (must_be_nonzero == 1 && *value == 0) ? -1 : 0;
}

// Turns the Env call's bool into the job result, 0 when set and 98 otherwise.
int SetHostClock(Env& env, const std::tm& local) { return env.SetHostLocalTime(local) ? 0 : 98; }

namespace {

// Reports the malformed time to the failure record, the log and, in debug, the console, and
// returns 98 so callers can return it directly.
int FormatError(Output& out, const std::string& clock) {
  out.Fail("host clock", "the terminal's clock \"" + clock + "\" is not a date and time");
  out.Log("   Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!");
  if (out.debug())
    ConsoleWrite("Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!\n");
  return 98;
}

}  // namespace

// For the synchronising case, args.Profil is read as the largest allowed difference in minutes.
JobOutcome TerminalTime(const JobArguments& args, Session& s) {
  if (args.Typ == 21)
    s.out.Log("-->Uhrzeit lesen");
  else
    s.out.Log("-->Host synchronisieren, max. Zeitdifferenz = " + args.Profil + " Min.");

  // User name and password are both the prefix plus the current timestamp, so the pair changes
  // with the time of the run.
  std::string login = std::string(kClockLoginPrefix) + s.out.TimeStamp("ddmmyyyyhhminss", -1);
  s.talk.ExpectGreeting();
  s.talk.Add(kCodeUserOk, "USER " + login);
  s.talk.Add(kCodeLoggedIn, "PASS " + login);
  s.talk.Add(kCodeOk, "GETTIME", FollowUp::kCaptureClock);
  s.talk.Befehlsindex = 0;
  // A non-zero exchange result is returned unchanged as the job result.
  int rc = ExchangeCommands(s);
  if (rc != 0) return {rc};

  const std::string& t = s.answers.Terminalzeit;
  // The first character is the clock status; '\0' stands for an empty answer, so the checks below
  // need no bounds test.
  char status = t.empty() ? '\0' : t[0];
  if (args.Typ == 21) {
    // The reading starts at the third character; a shorter answer prints 14 blanks.
    std::string reading = t.size() > 2 ? t.substr(2) : std::string();
    ConsoleWriteOutside(StrFormat("DatumUhrzeit=%14s, Datumsformat=1, Funkuhrstatus=%c\n",
                                  reading.c_str(), status));
    return {};
  }

  // Only status '-' allows a sync; any other status, the empty answer included, is logged and ends
  // the job without error.
  if (status != '-') {
    s.out.Log("   Funkuhr nicht synchronisiert !!");
    if (s.out.debug()) ConsoleWrite("Funkuhr nicht synchronisiert !!\n");
    return {};
  }
  // An empty view past the end makes a short answer parse as zeros instead of throwing from
  // substr.
  auto field = [&](size_t pos) { return pos < t.size() ? std::string_view(t).substr(pos) : std::string_view(); };
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  // Fields after two leading characters are DDMMYYYYhhmmss; "-x01022024133005" gives 1.2.2024
  // 13:30:05. Day and month must only be non-zero here.
  if (ParseNumber(field(2), 2, 1, &day) != 0) return {FormatError(s.out, t)};
  if (ParseNumber(field(4), 2, 1, &month) != 0) return {FormatError(s.out, t)};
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
  if (terminal_time == static_cast<std::time_t>(-1) || bad) return {FormatError(s.out, t)};

  // Profil "5" allows 300 seconds; atof gives 0 for a non-numeric Profil, so only an exact match
  // passes.
  double difference = std::fabs(std::difftime(s.env.CurrentTime(), terminal_time));
  double limit = std::atof(args.Profil.c_str()) * 60.0;
  if (difference > limit) {
    s.out.Log(StrFormat("   Zeitdifferenz zu gro\xDF (%f Minuten)", difference / 60));
    if (s.out.debug()) ConsoleWrite("ZeitDifferenz zu gross\n");
    return {};
  }
  if (SetHostClock(s.env, terminal) == 0) {
    s.out.Log("   Synchronisation Host ok");
    if (s.out.debug()) ConsoleWrite("Synchronisation Host erfolgreich.\n");
    return {};
  }
  s.out.Log("   Synchronisation Host fehlgeschlagen!!!");
  s.out.Fail("host clock", "cannot set the host clock (the program needs the right to set it)");
  if (s.out.debug()) ConsoleWrite("Synchronisation Host fehlgeschlagen!!\n");
  return {98};
}

}  // namespace kelvara
