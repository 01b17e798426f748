// Time control: the validity of a download-list entry, normalised (open end,
// two-year cap, a running period moved to yesterday), encoded as the
// day-by-day time-control text and its "200TIMECTRL" command entry.
#ifndef KELVARA_PRESENTATION_TIME_CONTROL_H_
#define KELVARA_PRESENTATION_TIME_CONTROL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_context.h"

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
// that day.  A date whose digits do not form a calendar date (empty, day 0,
// month 13, ...) is normalised the way mktime normalises its fields (day 0 is
// the last day of the previous month, month 13 January of the next year);
// a text that does not hold eight digits gives 1.
int WeekdayOf(std::string_view ddmmyyyy);

// Steps 4 (cap and open end) of the normalisation; pure.
void CapGueltigkeit(Gueltigkeit& g);

// Reads the entry (Profil, Typ) and normalises it; fills `wochentag`.  0 or
// the read's nonzero code.
int ReadGueltigkeit(RunContext& ctx, Gueltigkeit& g, int& wochentag);

// The time-control text (pure).
std::string TimeControlText(std::string_view typ_text, std::string_view quell_basis,
                            std::string_view profil, const Gueltigkeit& g, int wochentag);

// "200TIMECTRL " + CRC + " " + length + " " + text.
std::string TimeControlEntry(std::string_view text);

// The text into ctx.Befehlstext, and the log line "Anzahl Tage: %d".
void BuildTimeControl(RunContext& ctx, const Gueltigkeit& g, int wochentag);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_TIME_CONTROL_H_
