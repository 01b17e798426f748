#include "presentation/time_control.h"

#include <chrono>

#include "base/text.h"
#include "db/queries.h"
#include "terminal/crc16.h"

namespace kelvara {

namespace {

constexpr const char* kDefaultEndeZeit = "2359";
constexpr const char* kWholeDay = "00002359";
constexpr const char* kDayStart = "0000";

bool IsEightDigits(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int WeekdayOf(std::string_view ddmmyyyy) {
  if (!IsEightDigits(ddmmyyyy)) return 1;
  int day = Atoi(ddmmyyyy.substr(0, 2));
  int month = Atoi(ddmmyyyy.substr(2, 2));
  int year = Atoi(ddmmyyyy.substr(4, 4));
  // Carry the month into the year first (month 0 is December of the year
  // before, month 13 January of the next), then count the day from the first
  // of that month, so day 0 is the last day of the month before.
  int months = year * 12 + (month - 1);
  int y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  int m = months - y * 12 + 1;
  using namespace std::chrono;
  sys_days first{std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} / 1};
  sys_days date = first + days{day - 1};
  // The weekday of the calendar date is the weekday of noon on that date in
  // any time zone.
  return static_cast<int>(weekday{date}.iso_encoding());
}

void CapGueltigkeit(Gueltigkeit& g) {
  if (g.Tage > kMaxTage || g.EndeDatum.empty() || g.EndeDatum == kOpenEndMarker) {
    g.Tage = kMaxTage;
    // The date read as one number: the year is its last four digits, so
    // adding 2 moves it two years on with day and month unchanged.
    g.EndeDatum = StrFormat("%08d", Atoi(g.StartDatum) + 2);
  }
}

int ReadGueltigkeit(DbContext& db, const Tenant& tenant, const JobArguments& args,
                    Gueltigkeit& g, int& wochentag) {
  int rc = SQL_Read_Profildaten(db, tenant.TrmLiz, tenant.TrmMnd, args.Profil, args.Typ,
                                g.StartDatum, g.EndeDatum, g.StartZeit, g.EndeZeit, g.Tage,
                                g.Modus);
  if (rc != 0) return rc;
  if (g.EndeZeit.empty()) g.EndeZeit = kDefaultEndeZeit;

  // A period that has already begun starts yesterday; a failed or empty read
  // leaves the values as they are.
  std::string gestern;
  int32_t rest_tage = 0;
  if (SQL_Read_Restgueltigkeit(db, tenant.TrmLiz, tenant.TrmMnd, args.Profil, args.Typ, gestern,
                               rest_tage) == 0) {
    g.StartDatum = gestern;
    g.Tage = rest_tage;
  }

  CapGueltigkeit(g);
  wochentag = WeekdayOf(g.StartDatum);
  return 0;
}

std::string TimeControlText(std::string_view typ_text, std::string_view quell_basis,
                            std::string_view profil, const Gueltigkeit& g, int wochentag) {
  std::string text;
  text.reserve(100 + typ_text.size() + quell_basis.size() + profil.size() +
               (g.Tage >= 0 ? 9 * (static_cast<size_t>(g.Tage) + 1) : 0));
  text += "Typ=";
  text += typ_text;
  text += " Exc=\"";
  text += quell_basis;
  text += "\" Prof=\"";
  text += profil;
  text += "\" Start=\"";
  text += g.StartDatum;
  text += "\" Ende=\"";
  text += g.EndeDatum;
  text += "\" VonBis=";

  int tag = wochentag;
  for (int64_t i = 0; i <= g.Tage; ++i) {
    text += std::to_string(tag);
    if (g.Modus == 1) {
      text += g.StartZeit;
      text += g.EndeZeit;
    } else if (g.Modus == 2) {
      if (g.Tage == 0) {
        text += g.StartZeit;
        text += g.EndeZeit;
      } else if (i == 0) {
        text += g.StartZeit;
        text += kDefaultEndeZeit;
      } else if (i < g.Tage) {
        text += kWholeDay;
      } else {
        text += kDayStart;
        text += g.EndeZeit;
      }
    }
    tag = tag >= 7 ? 1 : tag + 1;
  }
  return text;
}

CommandItem TimeControlEntry(std::string_view text) {
  return {kCodeOk, InlineDataCommand("TIMECTRL", text)};
}

std::string BuildTimeControl(Output& out, std::string_view typ_text, std::string_view quell_basis,
                             std::string_view profil, const Gueltigkeit& g, int wochentag) {
  out.Log(StrFormat("Anzahl Tage: %lld", static_cast<long long>(g.Tage) + 1));
  return TimeControlText(typ_text, quell_basis, profil, g, wochentag);
}

}  // namespace kelvara
