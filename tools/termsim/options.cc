/*
 * Turns the simulator's command-line words into an Options value, checking each number against its
 * range, and supplies the escape helpers used both by option parsing and by the conversation log.
 * ParseOptions walks the arguments left to right. A repeated single-valued option overwrites the
 * earlier value, while --code/--answer rules and --fault entries accumulate in order. Each --fault
 * text goes through ParseStepFault, which reads the step, kind and optional argument against a
 * table of ranges. Text arguments pass through DecodeEscapes, while EscapeLineBreaks and
 * EscapeControls go the other way for logging.
 */
#include "options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

namespace termsim {

namespace {

// Accepts only a whole decimal number within [min, max]. strtoll skips leading whitespace and
// takes a sign, but trailing characters, overflow (errno ERANGE) or an empty string fail. Example:
// for "12x", end stops at 'x', so *end is not NUL and the result is false.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

// Exactly three ASCII digits: "200" passes, while "2000" and "20a" fail.
bool IsCode(const std::string& text) {
  return text.size() == 3 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Returns -1 for a non-hex character, so callers can test both digits before combining them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The step is everything before the first colon. If it is all digits it becomes a number;
// otherwise step stays -1 and prefix is set, so a prefix can never contain ':' or be all digits.
// Example: "2:split:5:300" gives step 2, label "split:5:300", kind "split" and arg "5:300", which
// the split branch then turns into pause 300 and arg "5".
bool ParseStepFault(const std::string& text, StepFault& fault, std::string& error) {
  fault = StepFault{};
  auto fail = [&](const std::string& why) {
    error = "--fault " + text + ": " + why;
    return false;
  };
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return fail("needs STEP:KIND[:ARG]");
  std::string step = text.substr(0, colon);
  // Leading zeros are accepted, so "007" addresses step 7.
  if (step.find_first_not_of("0123456789") == std::string::npos) {
    if (!ParseInt(step, 0, INT64_MAX, fault.step)) return fail("step out of range");
  } else {
    fault.prefix = step;
  }
  fault.label = text.substr(colon + 1);
  // Without a second colon, substr with npos makes kind the whole label and has_arg false.
  size_t arg_colon = fault.label.find(':');
  std::string kind = fault.label.substr(0, arg_colon);
  bool has_arg = arg_colon != std::string::npos;
  std::string arg = has_arg ? fault.label.substr(arg_colon + 1) : "";

  // Kinds with a numeric argument: its range and default.
  struct Numeric {
    const char* name;
    FaultKind kind;
    int64_t min, max, fallback;
  };
  static constexpr Numeric kNumeric[] = {
      {"close", FaultKind::kClose, 0, 1 << 20, 0},
      {"drip", FaultKind::kDrip, 1, 60000, 100},
      {"split", FaultKind::kSplit, 1, 1 << 20, 3},
      {"oversize", FaultKind::kOversize, 1, 64 << 20, 1 << 20},
      {"endless", FaultKind::kEndless, 1, 60000, 100},
  };
  // split:K:MS also gives the pause.
  if (kind == "split" && arg.find(':') != std::string::npos) {
    // Only split takes a second argument. The text after the next colon becomes the pause, and arg
    // is cut before it, so the table check below sees only K. Without it, pause_ms keeps its
    // default of 200. "split::300" leaves an empty K, which then fails the number check.
    std::string pause = arg.substr(arg.find(':') + 1);
    arg.resize(arg.find(':'));
    if (!ParseInt(pause, 0, 600000, fault.pause_ms))
      return fail("split needs a pause from 0 to 600000 ms");
  }
  // A table kind without an argument takes its fallback; with one, the argument must lie in [min,
  // max]. For example, "drip:0" fails because drip's minimum is 1, and "close:0" passes.
  for (const Numeric& n : kNumeric) {
    if (kind != n.name) continue;
    fault.kind = n.kind;
    fault.arg = n.fallback;
    if (has_arg && !ParseInt(arg, n.min, n.max, fault.arg))
      return fail(kind + " needs a number from " + std::to_string(n.min) + " to " +
                  std::to_string(n.max));
    return true;
  }
  // code needs its argument: without one, arg is empty and IsCode fails.
  if (kind == "code") {
    if (!IsCode(arg)) return fail("code needs three digits");
    fault.kind = FaultKind::kCode;
    fault.code = arg;
    return true;
  }
  if (kind == "silence")
    fault.kind = FaultKind::kSilence;
  else if (kind == "controls")
    fault.kind = FaultKind::kControls;
  else if (kind == "noeol")
    fault.kind = FaultKind::kNoEol;
  else
    return fail("unknown kind " + kind);
  // has_arg only looks for the colon, so even an empty argument such as "silence:" is refused.
  if (has_arg) return fail(kind + " takes no argument");
  return true;
}

// Works one byte at a time; a recognised escape consumes its letter with ++i, and the loop adds
// one more. A lone trailing backslash, an unknown letter, or \x without two hex digits copies the
// backslash, and the following characters are copied on later iterations. Example: "\x41" gives
// byte 65 (4*16+1) and skips both digits, while a trailing "\x4" stays as three characters. \0
// puts a NUL byte into the string.
std::string DecodeEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char n = text[i + 1];
    switch (n) {
      case 'r': out += '\r'; ++i; break;
      case 'n': out += '\n'; ++i; break;
      case 't': out += '\t'; ++i; break;
      case '0': out += '\0'; ++i; break;
      case '\\': out += '\\'; ++i; break;
      case 'x':
        if (i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
          out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
          i += 3;
        } else {
          out += c;
        }
        break;
      default: out += c; break;
    }
  }
  return out;
}

// Only CR and LF are rewritten; other control bytes and backslashes are copied unchanged.
std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// CR, LF and NUL get their short forms first. Other bytes below 0x20, and 127, become \xHH in
// lower-case hex, for example byte 1 as \x01. The test uses the unsigned value u, so bytes from
// 0x80 upward are copied rather than being taken as negative and escaped.
std::string EscapeControls(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Adjacent literals join into one string at compile time; the doubled backslashes print as single
// ones, so the help shows the escape syntax DecodeEscapes reads.
const char* UsageText() {
  return
      "Usage: kelvara-termsim --listen ADDRESS --state DIR [options]\n"
      "\n"
      "Simulates a time-recording terminal on TCP: greets, takes the login, file\n"
      "downloads and job commands, and keeps what it receives in DIR.  Connections\n"
      "are served one after another until SIGTERM or SIGINT.\n"
      "\n"
      "  --listen ADDRESS          dotted IPv4 address to listen on (required)\n"
      "  --port N                  TCP port (default 5010)\n"
      "  --state DIR               state directory, created when missing (required)\n"
      "  --max-connections K       exit after K connections\n"
      "  --idle-timeout SECONDS    close a connection silent this long (default 120)\n"
      "  --help                    this text\n"
      "  --version                 the version (alone on the command line)\n"
      "\n"
      "Faults:\n"
      "  --no-greeting             accept connections but never greet\n"
      "  --greeting-code NNN       greet with NNN instead of 200\n"
      "  --greeting TEXT           greet with TEXT verbatim (escapes below)\n"
      "  --close-after N           close when the N-th command of a connection\n"
      "                            arrives, without answering it (0: after greeting)\n"
      "  --silent-after N          answer the first N commands of a connection, no more\n"
      "  --delay-ms N              wait N ms before every answer\n"
      "  --close-during-transfer B close after B raw bytes of a download\n"
      "  --code CMD=NNN            answer \"NNN simulated\" to the first command that\n"
      "                            begins with CMD (split at the last '=')\n"
      "  --answer CMD=TEXT         send TEXT verbatim to the first command that begins\n"
      "                            with CMD (split at the first '='; no CR LF added)\n"
      "  --code-every, --answer-every  as above, for every matching command\n"
      "                            A command hit by a fault is not carried out, but a\n"
      "                            download start whose fault answer begins with 200\n"
      "                            still takes the announced bytes.\n"
      "  --fault STEP:KIND[:ARG]   a fault at one step of every connection (repeatable)\n"
      "                            STEP: 0 the greeting, k the answer to the k-th\n"
      "                            command; or a command prefix (no ':'), the first\n"
      "                            command of a connection that begins with it.\n"
      "                            KIND:\n"
      "     silence                no answer, nor any later one (commands still read)\n"
      "     close[:K]              close instead, after the first K bytes (default 0)\n"
      "     code:NNN               \"NNN simulated\"; the command is not carried out\n"
      "     drip[:MS]              one byte at a time, MS ms apart (default 100)\n"
      "     split[:K[:MS]]         the first K bytes (default 3), a pause of MS ms\n"
      "                            (default 200), the rest\n"
      "     oversize[:BYTES]       the answer's code, BYTES of filler (a blank, then\n"
      "                            'X'; default 1048576), CR LF\n"
      "     controls               \"\\0\\x01\\x7f\" inserted after the answer's code\n"
      "     noeol                  the answer without its CR LF, then silence\n"
      "     endless[:MS]           a line that never ends: the answer's code, a blank,\n"
      "                            then 64 'X' every MS ms (default 100) until the\n"
      "                            peer closes or the idle time-out\n"
      "                            drip, split and controls shape every answer of a\n"
      "                            report (QRYACTIVE), oversize only its first; each\n"
      "                            fault that fires logs [fault STEP KIND[:ARG]].\n"
      "\n"
      "Clock and report:\n"
      "  --clock-offset SECONDS    terminal clock = host local time + SECONDS\n"
      "  --clock-status C          radio-clock status character (default '-')\n"
      "  --clock-text TEXT         GETTIME answers \"200 GETTIME \" + TEXT + CR LF\n"
      "  --clock-short             GETTIME answers \"200 OK\" (too short for a clock)\n"
      "  --report-text TEXT        QRYACTIVE report; each line (\\n) is one answer\n"
      "  --report-never-ends       the report never brings \"200 END\" (10 more lines)\n"
      "  --report-pause-ms N       pause between report answers (default 50)\n"
      "\n"
      "TEXT arguments understand \\r \\n \\t \\0 \\\\ and \\xHH.\n"
      "\n"
      "State directory: conversation.log, pgm/ exc/ prf/ (received files),\n"
      "registry.txt, timectrl.txt, clock.txt, and 'listening' while it listens.\n";
}

// value_of moves i onto the value it takes, so the loop's ++i reaches the next option; int_of
// therefore names the option as args[i - 1]. Arguments are handled in order, so an error before
// --help returns kError, and --help returns at once without checking what follows. The required
// options and the address are checked only after the loop.
ParseResult ParseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error) {
  auto value_of = [&](size_t& i, std::string& out) {
    if (i + 1 >= args.size()) {
      error = args[i] + " needs a value";
      return false;
    }
    out = args[++i];
    return true;
  };
  auto int_of = [&](size_t& i, int64_t min, int64_t max, int64_t& out) {
    std::string text;
    if (!value_of(i, text)) return false;
    if (!ParseInt(text, min, max, out)) {
      error = args[i - 1] + ": not a number in range: " + text;
      return false;
    }
    return true;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string text;
    int64_t n = 0;
    if (a == "--help" || a == "-h") {
      return ParseResult::kHelp;
    } else if (a == "--listen") {
      if (!value_of(i, options.listen)) return ParseResult::kError;
    } else if (a == "--port") {
      if (!int_of(i, 1, 65535, n)) return ParseResult::kError;
      options.port = static_cast<int>(n);
    } else if (a == "--state") {
      if (!value_of(i, options.state)) return ParseResult::kError;
    } else if (a == "--max-connections") {
      if (!int_of(i, 1, 1000000, n)) return ParseResult::kError;
      options.max_connections = static_cast<int>(n);
    } else if (a == "--idle-timeout") {
      if (!int_of(i, 1, 86400, n)) return ParseResult::kError;
      // Seconds become milliseconds; the cap of 86400 keeps n * 1000 (86,400,000) within int.
      options.idle_timeout_ms = static_cast<int>(n * 1000);
    } else if (a == "--no-greeting") {
      options.greet = false;
    } else if (a == "--greeting-code") {
      if (!value_of(i, text)) return ParseResult::kError;
      if (!IsCode(text)) {
        error = "--greeting-code needs three digits";
        return ParseResult::kError;
      }
      // --greeting-code and --greeting write the same field, so whichever comes later on the
      // command line wins.
      options.greeting = text + " Kelvara terminal simulator ready\r\n";
    } else if (a == "--greeting") {
      if (!value_of(i, text)) return ParseResult::kError;
      options.greeting = DecodeEscapes(text);
    } else if (a == "--close-after") {
      // Negative values are refused, so -1 remains the unset default for these limits.
      if (!int_of(i, 0, INT64_MAX, options.close_after)) return ParseResult::kError;
    } else if (a == "--silent-after") {
      if (!int_of(i, 0, INT64_MAX, options.silent_after)) return ParseResult::kError;
    } else if (a == "--delay-ms") {
      if (!int_of(i, 0, 3600000, n)) return ParseResult::kError;
      options.delay_ms = static_cast<int>(n);
    } else if (a == "--close-during-transfer") {
      if (!int_of(i, 0, INT64_MAX, options.close_during_transfer)) return ParseResult::kError;
    } else if (a == "--code" || a == "--code-every") {
      if (!value_of(i, text)) return ParseResult::kError;
      // rfind splits at the last '=', so the command itself may contain '='. Example: "SET=A=404"
      // gives prefix "SET=A" and answer "404 simulated\r\n".
      size_t eq = text.rfind('=');
      if (eq == std::string::npos || eq == 0 || !IsCode(text.substr(eq + 1))) {
        error = a + " needs CMD=NNN: " + text;
        return ParseResult::kError;
      }
      options.rules.push_back(
          {text.substr(0, eq), text.substr(eq + 1) + " simulated\r\n", a == "--code-every"});
    } else if (a == "--answer" || a == "--answer-every") {
      if (!value_of(i, text)) return ParseResult::kError;
      // --answer splits at the first '=', so the answer text may contain '='. Example: "PING=200
      // a=b" gives prefix "PING" and text "200 a=b", with no CR LF added.
      size_t eq = text.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = a + " needs CMD=TEXT: " + text;
        return ParseResult::kError;
      }
      options.rules.push_back(
          {text.substr(0, eq), DecodeEscapes(text.substr(eq + 1)), a == "--answer-every"});
    } else if (a == "--fault") {
      if (!value_of(i, text)) return ParseResult::kError;
      StepFault fault;
      if (!ParseStepFault(text, fault, error)) return ParseResult::kError;
      // Faults clash when both step and prefix match. Numbered faults all have an empty prefix and
      // prefix faults have step -1, so "3:silence" with "3:close" is refused, while "3:silence"
      // with "LOGIN:silence" is accepted.
      for (const StepFault& other : options.faults) {
        if (other.step == fault.step && other.prefix == fault.prefix) {
          error = "--fault " + text + ": a fault for this step was already given";
          return ParseResult::kError;
        }
      }
      options.faults.push_back(fault);
    } else if (a == "--clock-offset") {
      // The bound is 100 years of 366 days in either direction.
      if (!int_of(i, -100LL * 366 * 86400, 100LL * 366 * 86400, options.clock_offset))
        return ParseResult::kError;
      options.clock_offset_given = true;
    } else if (a == "--clock-status") {
      if (!value_of(i, text)) return ParseResult::kError;
      // Decoding happens before the length check, so an escape such as \t counts as one character.
      text = DecodeEscapes(text);
      if (text.size() != 1) {
        error = "--clock-status needs one character";
        return ParseResult::kError;
      }
      options.clock_status = text[0];
    } else if (a == "--clock-text") {
      if (!value_of(i, text)) return ParseResult::kError;
      options.clock_text = DecodeEscapes(text);
      options.clock_text_given = true;
    } else if (a == "--clock-short") {
      options.clock_short = true;
    } else if (a == "--report-text") {
      if (!value_of(i, text)) return ParseResult::kError;
      text = DecodeEscapes(text);
      // A repeated --report-text replaces the earlier lines. The text is split at each LF, so a
      // trailing LF yields a final empty line and an empty text yields a single empty line.
      options.report_lines.clear();
      size_t start = 0;
      while (true) {
        size_t nl = text.find('\n', start);
        options.report_lines.push_back(text.substr(start, nl == std::string::npos ? nl : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      options.report_text_given = true;
    } else if (a == "--report-never-ends") {
      options.report_never_ends = true;
    } else if (a == "--report-pause-ms") {
      if (!int_of(i, 0, 60000, n)) return ParseResult::kError;
      options.report_pause_ms = static_cast<int>(n);
    } else {
      error = "unknown option: " + a;
      return ParseResult::kError;
    }
  }
  // Both required options are checked only once every argument has been read, so they may appear
  // in any order.
  if (options.listen.empty() || options.state.empty()) {
    error = "--listen and --state are required";
    return ParseResult::kError;
  }
  in_addr addr{};
  if (inet_pton(AF_INET, options.listen.c_str(), &addr) != 1) {
    error = "--listen needs a dotted IPv4 address: " + options.listen;
    return ParseResult::kError;
  }
  return ParseResult::kOk;
}

}  // namespace termsim
