// The terminal's side of the conversation, in one place: what the program
// sends and the answer codes it relies on, the port, and the login
// credentials the terminals expect.  The simulator and the jobs both take
// their values from here.
#ifndef KELVARA_TERMINAL_COUNTERPART_H_
#define KELVARA_TERMINAL_COUNTERPART_H_

namespace kelvara {

// Login of every job but the clock job.
constexpr const char* kSupervisorUser = "Supervisor";
constexpr const char* kSupervisorPassword = "w4k7m213p9dfqe";
// The clock job (types 21, 22) logs in with this prefix followed by the
// host's local time ddmmyyyyhhminss, as user and as password.
constexpr const char* kClockLoginPrefix = "ZEITSYN";

// Answer codes.
constexpr int kCodeOk = 200;          // greeting, GETTIME, SETTIME, DELETEPRF, UPDSYSDB,
                                      // QRYEXC (module present), TIMECTRL, download start
constexpr int kCodeUserOk = 331;      // USER
constexpr int kCodeLoggedIn = 230;    // PASS
constexpr int kCodeTransferOk = 250;  // download end with the right CRC
constexpr int kCodeReport = 120;      // QRYACTIVE; the report ends with "200 END"
constexpr int kCodeModuleMissing = 551;  // QRYEXC: module not on the terminal

// Offset of the clock text in the answer to GETTIME, and its length.
constexpr int kClockTextOffset = 12;
constexpr int kClockTextLength = 16;

// The end marker of an activity report.
constexpr const char* kReportEnd = "200 END";

}  // namespace kelvara

#endif  // KELVARA_TERMINAL_COUNTERPART_H_
