// The clock jobs end to end: reading the terminal's clock (type 21) and
// synchronising the host clock with it (type 22), through the real binary,
// the terminal simulator and the ODBC rig.  The host clock is never set: the
// site points KELVARA_CLOCK_FILE at ROOT/clock.txt for every run, and the
// program writes the time it would set there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/addresses.h"
#include "support/e2e.h"

namespace kelvara::testing {
namespace {

std::string Address(int n) { return testing::Address(Block::kClockJobs, n); }

// The clock file's time (yyyymmddhhmmss + LF) as a local calendar time.
std::optional<std::time_t> ClockFileTime(const std::string& content) {
  if (content.size() != 15 || content.back() != '\n') return std::nullopt;
  return StampAsLocal(content.substr(0, 14), StampOrder::kYearFirst);
}

// The value of the log's "Zeitdifferenz zu groß (%f Minuten)" line; nullopt
// when the line is missing or not in that form.
std::optional<double> LoggedDifference(const std::string& log) {
  const std::string prefix = "\n   Zeitdifferenz zu gro\xDF (";
  size_t pos = log.find(prefix);
  if (pos == std::string::npos) return std::nullopt;
  std::string rest = log.substr(pos + prefix.size());
  size_t end = rest.find(" Minuten)\n");
  if (end == std::string::npos) return std::nullopt;
  std::string number = rest.substr(0, end);
  size_t dot = number.find('.');
  if (dot == std::string::npos || number.size() - dot - 1 != 6) return std::nullopt;  // "%f"
  return std::strtod(number.c_str(), nullptr);
}

// ---------------------------------------------------------------- type 21

TEST(ClockJobsTest, ReadingPrintsTheClockTextAndNeverSetsTheClock) {
  const std::string tail = ", Datumsformat=1, Funkuhrstatus=";
  struct Case {
    std::vector<std::string> sim;
    std::string printed;
  } cases[] = {
      {{"--clock-text", "-X08122026143005"}, "DatumUhrzeit=08122026143005" + tail + "-\n"},
      // Type 21 checks nothing: not synchronised and out of range alike.
      {{"--clock-text", "A 31002026256161"}, "DatumUhrzeit=31002026256161" + tail + "A\n"},
      // Only 16 characters from offset 12 are kept.
      {{"--clock-text", "-X08122026143005XYZ"}, "DatumUhrzeit=08122026143005" + tail + "-\n"},
      // A short text keeps the answer's line end and is right-aligned.
      {{"--clock-text", "-X0812"}, "DatumUhrzeit=        0812\r\n" + tail + "-\n"},
      // An answer too short for a clock leaves the reading empty.
      {{"--clock-short"}, "DatumUhrzeit=              " + tail + std::string(1, '\0') + "\n"},
  };
  int n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sim.back());
    E2E e(Address(n++), c.sim);
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("21", "30");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(e.site.Exists("clock.txt"));
    std::string log = e.LastRunLog();
    EXPECT_TRUE(Contains(log, "\n-->Uhrzeit lesen\n   Terminalantwort:200")) << log;
    EXPECT_FALSE(Contains(log, "Synchronisation")) << log;
    EXPECT_EQ(e.Status().TrmDtp, 21);
  }
}

// The clock job logs in with the prefix and the host's local time, day first,
// as user and as password.  The program runs in a fixed zone of UTC+5:45 so
// that a UTC time would show.
TEST(ClockJobsTest, LoginTextIsThePrefixAndTheLocalTime) {
  E2E e(Address(110), {"--clock-text", "-X08122026143005"});
  // A zone both C runtimes read alike (POSIX and Microsoft): UTC+5:45.
  e.site.env().push_back("TZ=NPT-5:45");
  ASSERT_TRUE(e.Start()) << e.sim.Output();
  std::time_t before = std::time(nullptr);
  ProcessResult r = e.Run("21", "", "", true);
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 3u);
  ASSERT_TRUE(commands[0].starts_with("USER ZEITSYN")) << commands[0];
  std::string digits = commands[0].substr(12);
  ASSERT_EQ(digits.size(), 14u) << commands[0];
  ASSERT_TRUE(AllDigits(digits)) << commands[0];
  EXPECT_EQ(commands[1], "PASS ZEITSYN" + digits);
  EXPECT_EQ(commands[2], "GETTIME");
  std::time_t sent = StampAsUtc(digits, StampOrder::kDayFirst).value_or(0);
  EXPECT_GE(sent, before + 345 * 60 - 1) << digits;
  EXPECT_LE(sent, after + 345 * 60 + 1) << digits;

  // Masked on the console; never in the log.
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: USER **********\nTerminalantwort: 331"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: PASS **********\nTerminalantwort: 230"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "An Terminal gesendet: GETTIME\r\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "DatumUhrzeit=08122026143005, Datumsformat=1, Funkuhrstatus=-\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "ZEITSYN")) << r.out;
  EXPECT_FALSE(Contains(e.site.Log(), "ZEITSYN"));
  EXPECT_FALSE(Contains(r.out, "Befehlsfolge festlegen")) << r.out;
}

// A refused exchange ends the job without a reading: the refusal is the
// result, and the host clock is never set.
RunCase Refused(const char* name, int host, const char* typ, const char* rule, size_t sent,
                int result) {
  return {.name = name,
          .host = host,
          .sim = {"--code", rule},
          .typ = typ,
          .profil = "30",
          .exit_status = result & 0xFF,
          .err = "Ergebnis: " + std::to_string(result) + "\n",
          .out = "",
          .command_count = sent,
          .status = result,
          .log_has = {"\n   unerwartete Antwort v. Terminal : " + std::to_string(result) + "\n"},
          .log_lacks = {"Funkuhr"},
          .absent = {"clock.txt"}};
}

const RunCase kRefusedCases[] = {
    Refused("ReadingGetTime550", 111, "21", "GETTIME=550", 3, 550),
    Refused("SyncGetTime550", 112, "22", "GETTIME=550", 3, 550),
    Refused("ReadingPass530", 113, "21", "PASS=530", 2, 530),
};

class RefusedClockJobTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RefusedClockJobTest, EndsTheJobWithoutAReading) {
  RunAndCheck(GetParam(), Address(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedClockJobTest, ::testing::ValuesIn(kRefusedCases), CaseName);

// ---------------------------------------------------------------- type 22

constexpr const char* kFormatError =
    "Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!";

TEST(ClockJobsTest, SynchronisationRefusesAnUnusableReading) {
  struct Case {
    std::vector<std::string> sim;
    int result;
    const char* logged;   // the job's last log line, without its three blanks
    const char* console;  // the debug console's line for it
  } cases[] = {
      {{"--clock-status", "A"}, 0, "Funkuhr nicht synchronisiert !!",
       "Funkuhr nicht synchronisiert !!\n"},
      {{"--clock-text", "+X08122026120000"}, 0, "Funkuhr nicht synchronisiert !!",
       "Funkuhr nicht synchronisiert !!\n"},
      // No clock text at all: no status character either.
      {{"--clock-short"}, 0, "Funkuhr nicht synchronisiert !!", "Funkuhr nicht synchronisiert !!\n"},
      {{"--clock-text", "- 00122026120000"}, 98, kFormatError, nullptr},  // day 00
      {{"--clock-text", "- 08002026120000"}, 98, kFormatError, nullptr},  // month 00
      {{"--clock-text", "- 08122026240000"}, 98, kFormatError, nullptr},  // hour 24
      {{"--clock-text", "- 08122026126000"}, 98, kFormatError, nullptr},  // minute 60
      {{"--clock-text", "- 08122026120060"}, 98, kFormatError, nullptr},  // second 60
      {{"--clock-text", "- 08121899120000"}, 98, kFormatError, nullptr},  // year 1899
      {{"--clock-text", "- xx122026120000"}, 98, kFormatError, nullptr},  // day not a number
      // A synchronised but shorter text: the year reads as 0.
      {{"--clock-text", "-X0812"}, 98, kFormatError, nullptr},
  };
  int n = 120;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sim.back());
    for (bool debug : {false, true}) {
      E2E e(Address(n++), c.sim);
      ASSERT_TRUE(e.Start()) << e.sim.Output();
      // A limit far beyond any difference: only the reading can refuse.
      ProcessResult r = e.Run("22", "99999999", "", debug);
      EXPECT_EQ(r.exit_status, c.result) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(e.site.Exists("clock.txt"));
      std::string log = e.LastRunLog();
      EXPECT_TRUE(Contains(log, "\n-->Host synchronisieren, max. Zeitdifferenz = 99999999 Min.\n"))
          << log;
      EXPECT_TRUE(Contains(log, "\n   " + std::string(c.logged) +
                                    "\n****** Programm Kelvara.exe beendet ******\n"))
          << log;
      std::string console = c.console ? c.console : std::string(c.logged) + "\n";
      EXPECT_EQ(Contains(r.out, console), debug) << r.out;
      if (!debug) {
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

// Days beyond the month's end are carried into the next month by the
// calendar before the difference is taken and the clock is set.
TEST(ClockJobsTest, SynchronisationNormalisesTheDate) {
  struct Case {
    const char* text;
    const char* clock_file;
  } cases[] = {
      {"- 31022026120000", "20260303120000\n"},
      {"- 31022028120000", "20280302120000\n"},  // leap year
      {"- 31042027235959", "20270501235959\n"},
  };
  int n = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    E2E e(Address(n++), {"--clock-text", c.text});
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("22", "99999999");
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e.site.ReadFile("clock.txt"), c.clock_file);
    EXPECT_TRUE(Contains(e.LastRunLog(), "\n   Synchronisation Host ok\n")) << e.LastRunLog();
  }
}

// The terminal's clock runs `offset` seconds ahead of the host; `profil` is
// the allowed difference in minutes.
TEST(ClockJobsTest, SynchronisationWithinTheLimitSetsTheClock) {
  struct Case {
    int offset;
    const char* profil;
    const char* limit;  // as logged
  } cases[] = {
      {0, "30", "30"},
      {-600, "30", "30"},
      {60, "1", "1"},      // the difference may equal the limit
      {90, "1.5", "1.5"},  // the limit is a floating-point number
      {120, "0", "90"},    // 0 and texts that are no number mean 90
      {-3600, "abc", "90"},
  };
  int n = 160;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + c.profil);
    for (bool debug : {false, true}) {
      E2E e(Address(n++), {"--clock-offset", std::to_string(c.offset)});
      ASSERT_TRUE(e.Start()) << e.sim.Output();
      std::time_t before = std::time(nullptr);
      ProcessResult r = e.Run("22", c.profil, "", debug);
      std::time_t after = std::time(nullptr);
      EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      std::string content = e.site.ReadFile("clock.txt");
      std::optional<std::time_t> set = ClockFileTime(content);
      ASSERT_TRUE(set.has_value()) << "clock file: '" << content << "'";
      EXPECT_GE(*set, before + c.offset - 1) << content;
      EXPECT_LE(*set, after + c.offset + 1) << content;
      std::string log = e.LastRunLog();
      EXPECT_TRUE(Contains(log, "\n-->Host synchronisieren, max. Zeitdifferenz = " +
                                    std::string(c.limit) + " Min.\n"))
          << log;
      EXPECT_TRUE(Contains(log, "\n   Synchronisation Host ok\n****** Programm")) << log;
      if (debug) {
        EXPECT_TRUE(Contains(r.out, "Synchronisation Host erfolgreich.\n")) << r.out;
      } else {
        EXPECT_EQ(r.out, "");
      }
      // The clock job never prints its reading.
      EXPECT_FALSE(Contains(r.out, "DatumUhrzeit")) << r.out;
    }
  }
}

TEST(ClockJobsTest, SynchronisationRefusesATooLargeDifference) {
  struct Case {
    int offset;
    const char* profil;
    double low, high;  // the logged difference in minutes
  } cases[] = {
      {1860, "30", 30.98, 31.0},    // 31 minutes ahead
      {-1860, "30", 31.0, 31.02},   // 31 minutes behind
      {0, "-5", 0.0, 0.02},         // a negative limit refuses every difference
      {61 * 60, "60.9", 60.98, 61.0},
  };
  int n = 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + c.profil);
    for (bool debug : {false, true}) {
      E2E e(Address(n++), {"--clock-offset", std::to_string(c.offset)});
      ASSERT_TRUE(e.Start()) << e.sim.Output();
      ProcessResult r = e.Run("22", c.profil, "", debug);
      EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(e.site.Exists("clock.txt"));
      std::string log = e.LastRunLog();
      std::optional<double> minutes = LoggedDifference(log);
      ASSERT_TRUE(minutes.has_value()) << log;
      EXPECT_GE(*minutes, c.low) << log;
      EXPECT_LE(*minutes, c.high) << log;
      EXPECT_TRUE(Contains(log, " Minuten)\n****** Programm")) << log;
      EXPECT_FALSE(Contains(log, "Synchronisation Host")) << log;
      EXPECT_EQ(r.out == "", !debug) << r.out;
      if (debug) {
        EXPECT_TRUE(Contains(r.out, "ZeitDifferenz zu gross\n")) << r.out;
      }
    }
  }
}

TEST(ClockJobsTest, ClockThatCannotBeSetGives98) {
  for (bool debug : {false, true}) {
    E2E e(Address(debug ? 191 : 190));
    // A file in a directory that does not exist cannot be written, not even
    // by root; the variable stays set, so the real clock is never touched.
    const std::string unwritable = e.site.Path("no-such-dir/clock.txt");
    e.site.env().push_back("KELVARA_CLOCK_FILE=" + unwritable);
    ASSERT_TRUE(e.Start()) << e.sim.Output();
    ProcessResult r = e.Run("22", "30", "", debug);
    EXPECT_EQ(r.exit_status, 98) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(e.site.Exists("no-such-dir"));
    EXPECT_TRUE(Contains(e.LastRunLog(), "\n   Synchronisation Host fehlgeschlagen!!!\n"))
        << e.LastRunLog();
    EXPECT_EQ(Contains(r.out, "Synchronisation Host fehlgeschlagen!!\n"), debug) << r.out;
    EXPECT_FALSE(Contains(r.out, "fehlgeschlagen!!!")) << r.out;
  }
}

}  // namespace
}  // namespace kelvara::testing
