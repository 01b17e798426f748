// Time control: the validity of a download-list entry, normalised (open end,
// two-year cap, a running period moved to yesterday), encoded as the
// day-by-day time-control text and its "200TIMECTRL" command entry.
#ifndef KELVARA_PRESENTATION_TIME_CONTROL_H_
#define KELVARA_PRESENTATION_TIME_CONTROL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/job.h"
#include "base/output.h"
#include "db/tenant.h"
#include "terminal/conversation.h"

namespace kelvara {

constexpr int32_t kMaxTage = 731;
constexpr const char* kOpenEndMarker = "01010001";

struct Gueltigkeit {
  std::string StartDatum;  // ddmmyyyy
  std::string EndeDatum;   // ddmmyyyy or empty
  std::string StartZeit;   // hhmm
  std::string EndeZeit;    // hhmm or empty
  int32_t Tage = 0;
  int32_t Modus = 0;
};

// Weekday (1 = Monday .. 7 = Sunday) of a ddmmyyyy date, taken at 12:00 on
// that day (proleptic Gregorian calendar, any year 0000..9999).  Eight digits
// that do not form a calendar date (day 00, day 31 in a 30-day month, month 00
// or 13, ...) are normalised the way mktime normalises its fields: the month
// is carried into the year first (month 00 is December of the year before,
// month 13 January of the next), then the day is counted from the first of
// that month (day 00 is the last day of the month before).  A text that is
// not exactly eight digits (for example an empty one) gives 1.
int WeekdayOf(std::string_view ddmmyyyy);

// The cap and open end of the normalisation; pure.  When Tage > kMaxTage, or
// EndeDatum is empty or kOpenEndMarker: Tage = kMaxTage and EndeDatum = the
// eight digits of StartDatum read as one number, plus 2, as "%08d" (the year
// two on, day and month kept even where that date does not exist).
void CapGueltigkeit(Gueltigkeit& g);

// Reads the entry (args.Profil, args.Typ) of the terminal's tenant and normalises it:
// an empty EndeZeit becomes "2359", a period that has already begun starts
// yesterday (StartDatum and Tage from the remaining-validity read, only when
// that read succeeds), then CapGueltigkeit; fills `wochentag` with the
// weekday of StartDatum.  0, or the validity read's nonzero code (then `g` is
// as the read left it and `wochentag` unchanged).
[[nodiscard]] int ReadGueltigkeit(DbContext& db, const Tenant& tenant, const JobArguments& args,
                                  Gueltigkeit& g, int& wochentag);

// The time-control text (pure): the fixed part up to "VonBis=", then Tage + 1
// day entries (none for Tage below 0), each the weekday digit followed by the
// day's times in modes 1 and 2 and by nothing in other modes.
std::string TimeControlText(std::string_view typ_text, std::string_view quell_basis,
                            std::string_view profil, const Gueltigkeit& g, int wochentag);

// The command "TIMECTRL " + CRC + " " + length + " " + text, answered
// with 200.
CommandItem TimeControlEntry(std::string_view text);

// The log line "Anzahl Tage: %d" (Tage + 1), then the time-control text.
std::string BuildTimeControl(Output& out, std::string_view typ_text, std::string_view quell_basis,
                             std::string_view profil, const Gueltigkeit& g, int wochentag);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_TIME_CONTROL_H_
