/*
 * Helpers for end-to-end tests. RunAndCheck drives one RunCase through an E2E fixture: it writes
 * the case's files, starts the simulator, runs the program and times it, then compares exit
 * status, streams, the simulator's commands, the status row and the last run's log. It checks only
 * the expectations the case sets. The other functions compute the expected wire texts (CRC,
 * download commands and time controls) independently of the program.
 */
#include "support/e2e.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace kelvara::testing {

Strings With(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one byte past each hit, so "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string CrcHex(const std::string& bytes) {
  // Reflected polynomial 0xA001, one bit at a time.
  uint16_t crc = 0;
  // Each byte is XORed into the low bits, then shifted out over eight steps, folding in 0xA001
  // whenever the bit dropped is 1. The single byte 0x01 ends as 0xC0C1, giving "c0c1".
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  // Four hex digits and the NUL fit; "%x" drops leading zeros, so 0x0F3A gives "f3a".
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", crc);
  return hex;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; }

void RunAndCheck(const RunCase& c, const std::string& address) {
  E2E e(address, c.sim);
  for (const auto& [path, bytes] : c.files) e.site.WriteFile(path, bytes);
  // With listening false, no simulator is started and the run finds nothing at the address.
  if (c.listening) {
    ASSERT_TRUE(e.Start()) << e.sim.Output();
  }
  // Timing starts just before the run; at_once demands under 20 seconds, well short of the
  // 30-second socket time-out.
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = e.Run(c.typ, c.profil, c.quelle, c.debug);
  if (c.at_once) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // The case says what the POSIX build gives; the Windows build exits with
  // the full result instead of the "Ergebnis:" line (ExitFor, ResultLine).
  int exit_status = c.exit_status;
  std::optional<std::string> err = c.err;
  // An "Ergebnis: " line counts only at the start of err or after a newline. Its number becomes
  // the expected exit status, and it and everything after it are erased: "x\nErgebnis: 3\n"
  // expects exit 3 and err "x\n".
  if (!WindowsBuildUnderTest().empty() && err) {
    size_t at = err->rfind("Ergebnis: ");
    if (at != std::string::npos && (at == 0 || (*err)[at - 1] == '\n')) {
      exit_status = std::stoi(err->substr(at + 10));
      err->erase(at);
    }
  }
  EXPECT_EQ(r.exit_status, exit_status) << r.out << r.err;
  if (err) {
    EXPECT_EQ(r.err, *err);
  }
  if (c.failure) {
    EXPECT_EQ(r.failure, "kelvara: " + address + ": " + *c.failure);
  } else {
    // With no failure text given, a run counts as failed if it exits non-zero or its expected err
    // still holds an "Ergebnis: " line; the failure line must then be non-empty, and otherwise
    // empty.
    const bool failed = exit_status != 0 || (err && Contains(*err, "Ergebnis: "));
    EXPECT_EQ(r.failure.empty(), !failed) << r.failure;
  }
  if (c.out) {
    EXPECT_EQ(r.out, *c.out);
  }
  for (const std::string& part : c.out_has) EXPECT_TRUE(Contains(r.out, part)) << r.out;
  if (c.out_end) {
    EXPECT_TRUE(r.out.ends_with(*c.out_end)) << r.out;
  }
  if (c.commands) {
    EXPECT_EQ(e.sim.Commands(), *c.commands) << e.sim.Log();
  }
  if (c.command_count) {
    EXPECT_EQ(e.sim.Commands().size(), *c.command_count) << e.sim.Log();
  }
  RowState row = e.Status();
  if (c.status) {
    EXPECT_EQ(row.TrmDst, c.status);
  }
  if (c.status_null) {
    EXPECT_EQ(row.TrmDst, std::nullopt);
  }
  if (c.progress) {
    EXPECT_EQ(row.TrmDpg, *c.progress);
  }
  // Every case demands the mark cleared, whatever else it sets.
  EXPECT_EQ(row.TrmDac, 0);
  // Only the last run's part of the log is searched, so earlier runs on the same site cannot
  // satisfy or spoil it.
  std::string log = e.LastRunLog();
  for (const std::string& part : c.log_has) EXPECT_TRUE(Contains(log, part)) << log;
  for (const std::string& text : c.log_lacks) EXPECT_FALSE(Contains(log, text)) << log;
  for (const std::string& path : c.absent) EXPECT_FALSE(e.site.Exists(path)) << path;
}

Strings DownloadCommands(const std::string& kind, const std::string& typ_text,
                         const std::string& name, const std::string& bytes) {
  // BEGIN carries the type, the quoted name, the byte count and the MD5-based checksum of name and
  // bytes. END carries the CRC of the bytes alone.
  return {"DOWNLOAD" + kind + " BEGIN TYP=" + typ_text + " \"" + name + "\" " +
              std::to_string(bytes.size()) + " /C:" + Checksum(name, bytes),
          "DOWNLOAD" + kind + " END " + CrcHex(bytes)};
}

std::string TimeControlHead(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end) {
  return "Typ=" + typ_text + " Exc=\"" + exc + "\" Prof=\"" + profil + "\" Start=\"" + start +
         "\" Ende=\"" + end + "\" VonBis=";
}

std::string TimeControlText(const std::string& typ_text, const std::string& exc,
                            const std::string& profil, const std::string& start,
                            const std::string& end, int entries) {
  std::string text = TimeControlHead(typ_text, exc, profil, start, end);
  // Weekdays cycle from 7 back to 1: a start on day 6 with three entries gives 608001800,
  // 708001800 and 108001800.
  int day = Weekday(start);
  for (int i = 0; i < entries; ++i) {
    text += std::to_string(day) + "08001800";
    day = day % 7 + 1;
  }
  return text;
}

std::string TimeControlCommand(const std::string& text) {
  // The length counts the text's bytes, and the CRC is computed over the same text.
  return "TIMECTRL " + CrcHex(text) + " " + std::to_string(text.size()) + " " + text;
}

}  // namespace kelvara::testing
