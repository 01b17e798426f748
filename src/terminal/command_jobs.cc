/*
 * Builds and runs the command lists of the single-conversation jobs. Each job logs a line, calls
 * AppendLogin so that its list starts with the greeting and the two login items, then adds its own
 * commands and hands the list to Run, which runs it through ExchangeCommands from the first item.
 * QueryActive also prints the collected activity report when the exchange succeeds.
 */
#include "terminal/command_jobs.h"

#include "base/console.h"
#include "terminal/crc16.h"
#include "terminal/exchange.h"
#include "terminal/time_zone.h"
#include "terminal/transfer.h"

namespace kelvara {

namespace {

void AnnounceList(Session& s) {
  if (s.out.debug()) ConsoleWrite("Befehlsfolge festlegen.\n");
}

// Resetting the index makes the exchange begin by reading the greeting, the first item AppendLogin
// put in the list.
JobOutcome Run(Session& s) {
  s.talk.Befehlsindex = 0;
  return {ExchangeCommands(s)};
}

}  // namespace

JobOutcome DownloadApplication(const JobArguments& args, Session& s) {
  s.out.Log("-->Download Applikation");
  AnnounceList(s);
  AppendLogin(s.talk);
  s.upload.Transferpfad = args.QuellDatei;
  // A checksum still being computed is appended when the start command is
  // sent: the login runs meanwhile.
  Announcement file = AnnounceTransferLater(s.upload, s.env, s.upload.Transferpfad);
  s.talk.AddDownloadStart("DOWNLOADPGM BEGIN \"" + args.QuellName + "\" " + file.size +
                          " /C:" + file.checksum);
  s.talk.Befehlsliste.back().checksum_pending = file.pending;
  // The text ends with a space because the kSendFile follow-up of the start appends the sent
  // file's CRC to this item.
  s.talk.Add(kCodeTransferOk, "DOWNLOADPGM END ", FollowUp::kDownloadEnd);
  return Run(s);
}

JobOutcome DeletePresentation(const JobArguments& args, Session& s) {
  s.out.Log("-->Pr\xE4sentation l\xF6schen, Typ " + args.SubTyp);
  s.out.Log("                         Profile : " + args.Profil);
  std::string text = "Type=" + args.SubTyp + " \"" + args.Profil + ".PRF\"";
  AnnounceList(s);
  AppendLogin(s.talk);
  s.talk.Add(kCodeOk, InlineDataCommand("DELETEPRF", text));
  return Run(s);
}

JobOutcome SetTerminalTime(const JobArguments& args, Session& s) {
  std::string when = args.Profil;
  // "*NOW" becomes the host's current time in the terminal's time zone, in the 14-digit
  // ddmmyyyyhhminss form; any other Profil is sent as given.
  if (when == "*NOW")
    when = s.out.TimeStamp("ddmmyyyyhhminss", LookupTimeZone(s.env, args.Terminalname));
  s.out.Log("-->Uhrzeit setzen : " + when);
  std::string data = "--" + when;
  AnnounceList(s);
  AppendLogin(s.talk);
  // The length field is always "16", the length of "--" and 14 digits.
  s.talk.Add(kCodeOk, "SETTIME " + Crc16Hex(data) + " 16 " + data);
  return Run(s);
}

JobOutcome QueryActive(const JobArguments& args, Session& s) {
  s.out.Log("-->QryActive");
  AppendLogin(s.talk);
  s.talk.Add(kCodeReport, args.Typ == 31 ? "QRYACTIVE Typ=1" : "QRYACTIVE",
             FollowUp::kCollectReport);
  JobOutcome outcome = Run(s);
  // On a failed exchange the report is neither printed nor logged.
  if (outcome.result != 0) return outcome;
  ConsoleWriteOutside(s.answers.Aktivtext);
  s.out.Log("     " + s.answers.Aktivtext);
  return {};
}

JobOutcome WriteRegistry(const JobArguments& args, Session& s) {
  s.out.Log("-->Registry schreiben: " + args.Profil);
  AnnounceList(s);
  AppendLogin(s.talk);
  // The first five characters of Profil are dropped, so "12345Key=1" sends "Key=1"; a Profil of
  // five characters or fewer sends empty data ("UPDSYSDB 0 0 ").
  std::string data = args.Profil.size() > 5 ? args.Profil.substr(5) : std::string();
  s.talk.Add(kCodeOk, InlineDataCommand("UPDSYSDB", data));
  return Run(s);
}

}  // namespace kelvara
