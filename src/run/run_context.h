// RunContext: the one record of a run.
//
// Created once in main and passed by reference to every part of the run: the
// checked arguments, the tenant keys, the channel to the terminal, the command
// list and the exchange's buffers, the run's result, the log paths, the
// time-stamp service and the database context.
#ifndef KELVARA_RUN_RUN_CONTEXT_H_
#define KELVARA_RUN_RUN_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/db_context.h"
#include "base/comm_log.h"
#include "terminal/socket_channel.h"
#include "base/text.h"

namespace kelvara {

// Constants of the run.
constexpr uint16_t kTerminalPort = 5010;
constexpr int kSocketTimeoutSeconds = 30;
constexpr const char* kDefaultSchema = "VEDIDIVI";
constexpr const char* kDefaultMaxTimeDifference = "90";
constexpr const char* kCommLogPath = "..\\..\\Quorivant_php\\log\\TermCommLog.txt";
constexpr const char* kCommLogBackupPath = "..\\..\\Quorivant_php\\log\\TermCommLog.bak";

struct RunContext {
  // Arguments.
  std::string User;          // at most 50 characters
  std::string Terminalname;  // at most 255 characters
  int16_t Typ = 0;
  std::string TypText;       // the third argument as given
  std::string Profil;        // at most 249 characters
  std::string QuellDatei;    // at most 255 characters
  std::string QuellVerzeichnis;  // at most 199 characters, with trailing separator
  std::string QuellName;         // at most 99 characters
  std::string QuellBasis;        // at most 99 characters
  int32_t QuellGroesse = 0;
  std::string SubTyp;
  std::string Schema;        // at most 40 characters
  int DebugFlag = 0;

  // Tenant keys of the terminal (empty for the older data version).
  std::string TrmLiz;
  std::string TrmMnd;

  // The channel to the terminal; null when none exists.
  std::unique_ptr<SocketChannel> Kanal;

  // Command list and exchange state.
  StringList Befehlsliste;
  int32_t Befehlsindex = 0;
  std::string Befehlstext;
  std::string Antwortpuffer;
  std::string LetzteAntwort;  // at most 223 characters
  std::string Aktivtext;      // at most 999 characters
  std::string Terminalzeit;   // at most 16 characters
  int16_t Fortschritt = 0;
  std::string Transferpfad;

  int32_t Ergebnis = 0;
  std::string Arbeitspuffer;
  std::string LogZeile;

  // Set by a job that ended the run at once (a fatal exit): the run sequence
  // then skips the end of run and the process ends with Ergebnis.
  bool Abbruch = false;
  // Set when a socket-error path has written the end mark, so the end of run
  // does not write it again.
  bool EndeGeschrieben = false;

  std::string LogPath = kCommLogPath;
  std::string LogBackupPath = kCommLogBackupPath;
  TimeStamper Stamper;
  DbContext Db;

  // Appends one line to the communication log.
  void Log(std::string_view text) { CommLogAppend(LogPath, LogBackupPath, text); }
  // The current time as 14 digits (see TimeStamper).
  std::string TimeStamp(std::string_view pattern, int offset) {
    return Stamper.Stamp(pattern, offset);
  }
  // yyyymmddhhminss, host local time: the stamp of every status-row write.
  std::string Now() { return TimeStamp("yyyymmddhhminss", -1); }
};

}  // namespace kelvara

#endif  // KELVARA_RUN_RUN_CONTEXT_H_
