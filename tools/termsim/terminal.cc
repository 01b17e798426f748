/*
 * Plays the terminal's side of one connection at a time. Serve sends the greeting, then reads
 * commands in a loop: each is counted and logged, may end the connection or go unanswered, arms
 * the step fault for its number, and goes to Handle, which dispatches on the verb. Every answer
 * passes through Answer, which adds the delay and lets the armed fault shape it. A download runs
 * in three parts: HandleDownloadBegin parses and opens a temporary file, ReceiveData reads exactly
 * the announced bytes while keeping CRC-16 and MD5, and HandleDownloadEnd checks both and renames
 * the file into place. The clock offset and the used flags of the rules outlast connections;
 * everything else is reset by Serve.
 */
#include "terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "base/text.h"
#include "terminal/counterpart.h"
#include "terminal/crc16.h"

namespace termsim {

namespace {

// Report lines for a plain QRYACTIVE; configured report lines replace them.
constexpr const char* kDefaultReportPlain[] = {"\"Typ=0\" Status=bereit Buchungen=0",
                                               "Speicher belegt=13%"};
// Continuation lines sent in place of the end marker when the report never ends.
constexpr int kNeverEndingLines = 10;
// Inserted after the code by the `controls` fault.
constexpr char kControlBytes[] = {'\0', '\x01', '\x7f'};
// An oversized answer appears in the log cut to this many bytes.
constexpr size_t kLoggedOversize = 40;
// A line that never ends goes on in pieces of this many bytes.
constexpr size_t kEndlessPiece = 64;

// An empty text is not counted as digits.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A prefix longer than the text makes compare return nonzero, so the result is false.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads "ddmmyyyyhhmmss" into a broken-down local time; false when a field is
// out of range.
bool ParseClockDigits(const std::string& digits, std::tm& tm) {
  // Every character is a digit, so std::stoi cannot throw; the month digits "01" become tm_mon 0.
  if (digits.size() != 14 || !AllDigits(digits)) return false;
  auto field = [&](size_t pos, size_t len) { return std::stoi(digits.substr(pos, len)); };
  tm = std::tm{};
  tm.tm_mday = field(0, 2);
  tm.tm_mon = field(2, 2) - 1;
  tm.tm_year = field(4, 4) - 1900;
  tm.tm_hour = field(8, 2);
  tm.tm_min = field(10, 2);
  tm.tm_sec = field(12, 2);
  // -1 lets mktime decide whether daylight saving time applies.
  tm.tm_isdst = -1;
  // The ranges are checked field by field only; mktime later turns a day past the month's end into
  // a day of the next month.
  return tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_mon >= 0 && tm.tm_mon <= 11 &&
         tm.tm_year >= 70 && tm.tm_hour <= 23 && tm.tm_min <= 59 && tm.tm_sec <= 59;
}

// md5_digest finishes the context; the hex is upper case, 32 characters, the same alphabet
// ParseBegin demands for the announced checksum.
std::string Md5Hex(md5_ctx& ctx) {
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  std::string out;
  for (uint8_t b : digest) out += kelvara::StrFormat("%02X", b);
  return out;
}

struct BeginCommand {
  std::string verb;
  std::string kind;
  std::string name;
  int64_t size = -1;
  std::string checksum;
};

// DOWNLOADPGM BEGIN "name" size /C:HEX
// DOWNLOADEXC BEGIN TYP=t "name" size /C:HEX   (DOWNLOADPRF alike)
bool ParseBegin(const std::string& line, BeginCommand& out, std::string& why) {
  // substr copes with lines shorter than 11 characters; such a verb then matches no known
  // download.
  out.verb = line.substr(0, 11);
  if (out.verb == "DOWNLOADPGM")
    out.kind = "pgm";
  else if (out.verb == "DOWNLOADEXC")
    out.kind = "exc";
  else if (out.verb == "DOWNLOADPRF")
    out.kind = "prf";
  else
    return why = "unknown download", false;
  size_t pos = 11;
  if (line.compare(pos, 7, " BEGIN ") != 0) return why = "no BEGIN", false;
  pos += 7;
  if (out.kind != "pgm") {
    if (line.compare(pos, 4, "TYP=") != 0) return why = "no TYP=", false;
    size_t blank = line.find(' ', pos);
    // blank == pos + 4 means "TYP=" followed at once by a blank, an empty type.
    if (blank == std::string::npos || blank == pos + 4) return why = "no type", false;
    pos = blank + 1;
  }
  if (pos >= line.size() || line[pos] != '"') return why = "no quoted name", false;
  size_t close = line.find('"', pos + 1);
  if (close == std::string::npos) return why = "no closing quote", false;
  out.name = line.substr(pos + 1, close - pos - 1);
  // The name must not start with a dot, contain '/' or contain NUL, so the file stays inside its
  // kind directory and cannot clash with the dot-named temporary.
  if (out.name.empty() || out.name[0] == '.' || out.name.find('/') != std::string::npos ||
      out.name.find('\0') != std::string::npos)
    return why = "unusable file name", false;
  pos = close + 1;
  if (pos >= line.size() || line[pos] != ' ') return why = "no size", false;
  ++pos;
  size_t blank = line.find(' ', pos);
  if (blank == std::string::npos) return why = "no checksum", false;
  std::string size_text = line.substr(pos, blank - pos);
  // Allowing at most 15 digits keeps std::stoll inside int64_t.
  if (!AllDigits(size_text) || size_text.size() > 15) return why = "size " + size_text, false;
  out.size = std::stoll(size_text);
  if (line.compare(blank, 4, " /C:") != 0) return why = "no /C:", false;
  // The checksum is the rest of the line and must be exactly 32 upper-case hex characters.
  out.checksum = line.substr(blank + 4);
  if (out.checksum.size() != 32 ||
      out.checksum.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return why = "checksum '" + out.checksum + "'", false;
  return true;
}

// VERB crc length data
bool ParseInline(const std::string& line, size_t verb_length, std::string& data,
                 std::string& why) {
  // The data field is everything after the second blank, so it may contain blanks; for 16 data
  // bytes the length field must read "16" exactly, not "016".
  size_t pos = verb_length;
  if (line.size() <= pos || line[pos] != ' ') return why = "no data", false;
  size_t b1 = line.find(' ', pos + 1);
  if (b1 == std::string::npos) return why = "no length", false;
  size_t b2 = line.find(' ', b1 + 1);
  if (b2 == std::string::npos) return why = "no data", false;
  std::string crc = line.substr(pos + 1, b1 - pos - 1);
  std::string length = line.substr(b1 + 1, b2 - b1 - 1);
  data = line.substr(b2 + 1);
  // The CRC field is compared as text with Crc16Hex of the data, so it has to match that form
  // exactly.
  if (crc != kelvara::Crc16Hex(data)) return why = "CRC", false;
  if (length != std::to_string(data.size())) return why = "length", false;
  return true;
}

}  // namespace

// temp_path is cleared once the file has been stored, so only an unfinished or rejected download
// loses its temporary here.
Terminal::Download::~Download() {
  if (fd >= 0) close(fd);
  if (!temp_path.empty()) std::remove(temp_path.c_str());
}

Terminal::Terminal(const Options& options, State& state)
    : options_(options), state_(state), rules_(options.rules) {
  // An offset given in the options wins over clock.txt; with neither, the offset stays 0 because
  // LoadClockOffset writes it only on success.
  if (options.clock_offset_given)
    clock_offset_ = options.clock_offset;
  else
    state_.LoadClockOffset(clock_offset_);
}

std::string Terminal::ClockText() const {
  // The offset moves host time, and localtime_r renders it in the host's time zone.
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(clock_offset_);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d%m%Y%H%M%S", &tm);
  return buf;
}

// Every status other than ok and stop closes the connection.
Terminal::Next Terminal::AfterIo(IoStatus status) {
  if (status == IoStatus::kOk) return Next::kContinue;
  if (status == IoStatus::kStop) return Next::kStop;
  return Next::kClose;
}

Terminal::Next Terminal::Answer(Connection& c, const std::string& bytes) {
  // The delay comes before shaped answers too; a stop during the pause ends the connection without
  // sending.
  if (options_.delay_ms > 0 && c.Pause(options_.delay_ms) == IoStatus::kStop) return Next::kStop;
  // A `code` fault has already replaced the answer text in Serve or Handle, so its answer is sent
  // unshaped.
  if (fault_ && fault_->kind != FaultKind::kCode) return ShapedAnswer(c, *fault_, bytes);
  LogAnswer(bytes);
  return AfterIo(c.Send(bytes));
}

void Terminal::LogAnswer(const std::string& bytes) {
  std::string shown = bytes;
  // The trailing CR LF is left out of the log line.
  if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0)
    shown.resize(shown.size() - 2);
  state_.Log("< " + EscapeControls(shown));
}

// Faults with a step match the command number, 0 being the greeting; faults without one match a
// line prefix once per connection, since Serve resets prefix_fired_. The first matching entry
// wins.
void Terminal::ArmFault(int64_t step, const std::string* line) {
  fault_ = nullptr;
  fault_step_ = step;
  fault_noted_ = false;
  for (size_t i = 0; i < options_.faults.size(); ++i) {
    const StepFault& f = options_.faults[i];
    if (f.step >= 0 ? f.step == step
                    : line && !prefix_fired_[i] && StartsWith(*line, f.prefix)) {
      if (f.step < 0) prefix_fired_[i] = true;
      fault_ = &f;
      return;
    }
  }
}

void Terminal::NoteFault() {
  if (!fault_ || fault_noted_) return;
  fault_noted_ = true;
  state_.Log(kelvara::StrFormat("[fault %lld %s]", static_cast<long long>(fault_step_),
                                EscapeControls(fault_->label).c_str()));
}

Terminal::Next Terminal::ShapedAnswer(Connection& c, const StepFault& fault,
                                      const std::string& bytes) {
  NoteFault();
  // code_end covers the reply code, the first three bytes or fewer when the answer is shorter.
  const size_t arg = static_cast<size_t>(fault.arg);
  const size_t code_end = std::min<size_t>(3, bytes.size());
  switch (fault.kind) {
    case FaultKind::kSilence:
      // Nothing is sent, and kMute makes Serve answer no later command.
      return Next::kMute;
    case FaultKind::kClose: {
      // Only the first arg bytes go out; with arg 0 the connection closes without sending
      // anything.
      std::string part = bytes.substr(0, arg);
      if (!part.empty()) {
        LogAnswer(part);
        if (c.Send(part) == IoStatus::kStop) return Next::kStop;
      }
      close_reason_ =
          kelvara::StrFormat("fault at step %lld", static_cast<long long>(fault_step_));
      return Next::kClose;
    }
    case FaultKind::kNoEol: {
      std::string line = bytes;
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
      LogAnswer(line);
      Next next = AfterIo(c.Send(line));
      // After an answer without its line end, every later answer is withheld.
      return next == Next::kContinue ? Next::kMute : next;
    }
    case FaultKind::kEndless: {
      // The line goes on until the peer closes, a stop or the idle time-out;
      // then the connection is closed.
      c.SetNoDelay();
      // The code plus a blank, e.g. "200 ", then 64-byte runs of 'X' with arg milliseconds between
      // them, until the idle time-out passes.
      const std::string head = bytes.substr(0, code_end) + ' ';
      state_.Log("< " + EscapeControls(head) + "XXXX... (no line end)");
      const std::string piece(kEndlessPiece, 'X');
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.idle_timeout_ms);
      size_t sent = 0;
      IoStatus st = c.Send(head);
      if (st == IoStatus::kOk) sent += head.size();
      while (st == IoStatus::kOk && std::chrono::steady_clock::now() < until) {
        st = c.Pause(static_cast<int>(fault.arg));
        if (st == IoStatus::kOk) st = c.Send(piece);
        if (st == IoStatus::kOk) sent += piece.size();
      }
      state_.Log(kelvara::StrFormat("[endless line: %zu bytes sent]", sent));
      if (st == IoStatus::kOk) close_reason_ = "endless line reached the idle time-out";
      const Next next = AfterIo(st);
      // A line that ran to the time-out closes the connection too.
      return next == Next::kContinue ? Next::kClose : next;
    }
    case FaultKind::kControls: {
      std::string shaped = bytes;
      // For "200 Time set\r\n" the bytes NUL, 0x01 and 0x7F come between "200" and the blank.
      shaped.insert(code_end, kControlBytes, sizeof kControlBytes);
      LogAnswer(shaped);
      return AfterIo(c.Send(shaped));
    }
    case FaultKind::kOversize: {
      // One long line: the answers that follow within the step (those of a
      // report) come as usual, so the report still ends.
      fault_ = nullptr;
      // With arg 100 the line is "120 " plus 99 'X' plus CR LF, 105 bytes, so arg counts the
      // code's blank and the filler.
      std::string line = bytes.substr(0, code_end) + ' ' + std::string(arg - 1, 'X') + "\r\n";
      state_.Log(kelvara::StrFormat("< %s... (%zu bytes)",
                                    EscapeControls(line.substr(0, kLoggedOversize)).c_str(),
                                    line.size()));
      return AfterIo(c.Send(line));
    }
    case FaultKind::kSplit: {
      c.SetNoDelay();
      LogAnswer(bytes);
      std::string_view view(bytes);
      // With arg at or above the answer's length it goes out in one send and no pause follows.
      size_t first = std::min(arg, bytes.size());
      IoStatus st = c.Send(view.substr(0, first));
      if (st == IoStatus::kOk && first < bytes.size()) {
        st = c.Pause(static_cast<int>(fault.pause_ms));
        if (st == IoStatus::kOk) st = c.Send(view.substr(first));
      }
      return AfterIo(st);
    }
    case FaultKind::kDrip: {
      c.SetNoDelay();
      LogAnswer(bytes);
      std::string_view view(bytes);
      IoStatus st = IoStatus::kOk;
      for (size_t i = 0; i < view.size() && st == IoStatus::kOk; ++i) {
        // One byte per send, arg milliseconds apart, stopping at the first status that is not ok.
        if (i > 0) st = c.Pause(static_cast<int>(fault.arg));
        if (st == IoStatus::kOk) st = c.Send(view.substr(i, 1));
      }
      return AfterIo(st);
    }
    case FaultKind::kCode:
      break;
  }
  // Reached only for kCode, which is sent unchanged.
  LogAnswer(bytes);
  return AfterIo(c.Send(bytes));
}

// Rules are tried in order; a rule without `every` answers only the first line it matches over the
// life of the Terminal, since used is not reset per connection.
const FaultRule* Terminal::MatchRule(const std::string& line) {
  for (FaultRule& rule : rules_) {
    if (rule.used && !rule.every) continue;
    if (StartsWith(line, rule.prefix)) {
      rule.used = true;
      return &rule;
    }
  }
  return nullptr;
}

bool Terminal::ValidLogin(const std::string& user, const std::string& password) const {
  if (user == kelvara::kSupervisorUser && password == kelvara::kSupervisorPassword) return true;
  // The clock job logs in with the prefix and the host's local time
  // ddmmyyyyhhmmss, as user and as password.  The time must be a real one
  // within a day of the simulator's host clock, which catches a wrong digit
  // order.
  std::string prefix = kelvara::kClockLoginPrefix;
  // User and password must be the same text, the prefix followed by 14 clock digits.
  if (user != password || !StartsWith(user, prefix)) return false;
  std::tm tm{};
  if (!ParseClockDigits(user.substr(prefix.size()), tm)) return false;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  // The tolerance is 26 hours, 93600 seconds, either way.
  return std::fabs(std::difftime(t, std::time(nullptr))) <= 26 * 3600.0;
}

// Resets the per-connection state; the clock offset and the rules' used flags carry over from
// earlier connections.
bool Terminal::Serve(Connection& c, int id, const std::string& peer) {
  id_ = id;
  logged_in_ = false;
  user_given_ = false;
  user_.clear();
  commands_ = 0;
  pending_.reset();
  prefix_fired_.assign(options_.faults.size(), false);
  fault_ = nullptr;
  muted_ = false;
  close_reason_.clear();
  state_.Log(kelvara::StrFormat("[open %d from %s]", id, peer.c_str()));

  Next next = Next::kContinue;
  std::string reason;
  if (options_.greet) {
    // Step 0 is the greeting; a `code` fault replaces it with "<code> simulated".
    ArmFault(0, nullptr);
    if (fault_ && fault_->kind == FaultKind::kCode) {
      NoteFault();
      next = Answer(c, fault_->code + " simulated\r\n");
    } else {
      next = Answer(c, options_.greeting);
    }
    fault_ = nullptr;
    if (next == Next::kMute) {
      muted_ = true;
      next = Next::kContinue;
    }
  } else {
    state_.Log("[no greeting]");
  }
  // close_after 0 closes right after the greeting, and a negative value never closes this way.
  if (next == Next::kContinue && options_.close_after == 0) {
    next = Next::kClose;
    reason = "after 0 commands";
  }
  while (next == Next::kContinue) {
    std::string line;
    IoStatus st = c.ReadLine(line);
    if (st != IoStatus::kOk) {
      reason = IoStatusText(st);
      next = AfterIo(st);
      break;
    }
    ++commands_;
    state_.Log("> " + EscapeLineBreaks(line));
    // The command is counted and logged first, so with close_after 3 the third command is read but
    // closes the connection unanswered.
    if (options_.close_after >= 0 && commands_ >= options_.close_after) {
      reason = kelvara::StrFormat("after %lld commands", static_cast<long long>(commands_));
      next = Next::kClose;
      break;
    }
    // With silent_after 2 the first two commands are answered and later ones only logged.
    if (muted_ || (options_.silent_after >= 0 && commands_ > options_.silent_after)) {
      state_.Log("[no answer]");
      continue;
    }
    ArmFault(commands_, &line);
    next = Handle(c, line);
    fault_ = nullptr;
    if (next == Next::kMute) {
      muted_ = true;
      next = Next::kContinue;
    }
  }
  // A download still pending when the loop ends is thrown away with its temporary file.
  DiscardDownload("connection ended");
  if (reason.empty())
    reason = next == Next::kStop ? "stopped" : !close_reason_.empty() ? close_reason_ : "closed";
  state_.Log(kelvara::StrFormat("[close %d: %s]", id, reason.c_str()));
  return next != Next::kStop;
}

void Terminal::DiscardDownload(const char* why) {
  if (!pending_) return;
  state_.Log(kelvara::StrFormat("[discarded %s/%s: %s]", pending_->kind.c_str(),
                                pending_->name.c_str(), why));
  pending_.reset();
}

Terminal::Next Terminal::Handle(Connection& c, const std::string& line) {
  // Without a blank the whole line is the verb.
  std::string verb = line.substr(0, line.find(' '));
  // Any DOWNLOAD verb passes here; ParseBegin rejects unknown ones later.
  bool is_begin = StartsWith(verb, "DOWNLOAD") && StartsWith(line.substr(verb.size()), " BEGIN");
  bool is_end = StartsWith(verb, "DOWNLOAD") && StartsWith(line.substr(verb.size()), " END");

  // A download's start is followed by its end and nothing else.
  if (pending_ && !(is_end && verb == pending_->verb)) {
    DiscardDownload("no end command");
    // The offending command itself is not carried out.
    return Reply(c, "503 Bad sequence of commands");
  }

  // A step fault `code` takes the place of the answer like a --code rule.
  FaultRule step_code;
  const FaultRule* rule = nullptr;
  // A `code` step fault becomes a one-off rule, so it takes the same path as a configured rule.
  if (fault_ && fault_->kind == FaultKind::kCode) {
    NoteFault();
    step_code.answer = fault_->code + " simulated\r\n";
    rule = &step_code;
  } else {
    rule = MatchRule(line);
  }
  if (rule) {
    // A rule answering 200 to a download start still receives and checks the data, with the rule's
    // text as the ready answer.
    if (is_begin && StartsWith(rule->answer, "200")) return HandleDownloadBegin(c, line, rule);
    // Any other rule answer ends a pending download; at this point only its own end command can
    // have arrived.
    DiscardDownload("fault answer to the end command");
    // Login state follows USER and PASS even under a rule; PASS logs in only when the rule's
    // answer starts with 230.
    if (verb == "USER") {
      user_ = line.size() > 5 ? line.substr(5) : "";
      user_given_ = true;
      logged_in_ = false;
    } else if (verb == "PASS" && StartsWith(rule->answer, "230")) {
      logged_in_ = true;
    }
    return Answer(c, rule->answer);
  }

  if (verb == "USER") {
    logged_in_ = false;
    // "USER" alone or "USER " with nothing after it carries no name.
    if (line.size() <= 5) return Reply(c, "501 User name missing");
    user_ = line.substr(5);
    user_given_ = true;
    return Reply(c, "331 Password required");
  }
  if (verb == "PASS") {
    std::string password = line.size() > 5 ? line.substr(5) : "";
    // A PASS without an earlier USER always fails.
    logged_in_ = user_given_ && ValidLogin(user_, password);
    return Reply(c, logged_in_ ? "230 Logged in" : "530 Login incorrect");
  }
  // All commands below require a login.
  if (!logged_in_) return Reply(c, "530 Not logged in");

  if (is_begin) return HandleDownloadBegin(c, line, nullptr);
  if (is_end) return HandleDownloadEnd(c, line);
  if (verb == "QRYEXC") {
    if (!StartsWith(line, "QRYEXC TYP=")) return Reply(c, "501 Syntax error");
    // After "QRYEXC TYP=" (11 characters) come a type, a blank and the name, as in "QRYEXC TYP=2
    // NAME".
    size_t blank = line.find(' ', 11);
    if (blank == std::string::npos || blank == 11 || blank + 1 >= line.size())
      return Reply(c, "501 Syntax error");
    std::string name = line.substr(blank + 1);
    return Reply(c, state_.FindHeld("exc", name).empty() ? "551 Module missing"
                                                         : "200 Module present");
  }
  if (verb == "SETTIME" || verb == "DELETEPRF" || verb == "UPDSYSDB" || verb == "TIMECTRL")
    return HandleInline(c, verb, line);
  if (verb == "GETTIME") {
    if (line != "GETTIME") return Reply(c, "501 Syntax error");
    // The short form omits the clock; a given text replaces status and clock.
    if (options_.clock_short) return Reply(c, "200 OK");
    if (options_.clock_text_given) return Reply(c, "200 GETTIME " + options_.clock_text);
    return Reply(c, std::string("200 GETTIME ") + options_.clock_status + ' ' + ClockText());
  }
  if (verb == "QRYACTIVE") return HandleQueryActive(c, line);
  return Reply(c, "500 Unknown command");
}

Terminal::Next Terminal::HandleDownloadBegin(Connection& c, const std::string& line,
                                             const FaultRule* rule) {
  BeginCommand begin;
  std::string why;
  if (!ParseBegin(line, begin, why)) {
    state_.Log("[bad download start: " + EscapeControls(why) + "]");
    return rule ? Answer(c, rule->answer) : Reply(c, "501 Syntax error in parameters");
  }
  auto dl = std::make_unique<Download>();
  dl->verb = begin.verb;
  dl->kind = begin.kind;
  dl->name = begin.name;
  dl->size = begin.size;
  dl->checksum = begin.checksum;
  // The temporary starts with a dot, so FindHeld and the module report skip it; there is one per
  // kind directory.
  dl->temp_path = state_.Path(dl->kind + "/.incoming");
  dl->fd = open(dl->temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (dl->fd < 0) {
    state_.Log("[cannot create " + dl->temp_path + "]");
    // Cleared so the destructor does not try to remove a file that was never created.
    dl->temp_path.clear();
    return Reply(c, "451 Local error");
  }
  md5_init(&dl->md5);
  std::string lower_name = kelvara::Lower(dl->name);
  // The MD5 starts with the lower-cased name, so the announced checksum covers the name followed
  // by the contents.
  md5_update(&dl->md5, lower_name.size(), reinterpret_cast<const uint8_t*>(lower_name.data()));
  pending_ = std::move(dl);
  Next next = rule ? Answer(c, rule->answer) : Reply(c, "200 Ready for data");
  // If the ready answer ended the conversation, no data is read; Serve then discards the pending
  // download.
  if (next != Next::kContinue) return next;
  // The raw data follows the ready answer directly, without line framing.
  return ReceiveData(c);
}

Terminal::Next Terminal::ReceiveData(Connection& c) {
  Download& dl = *pending_;
  const int64_t limit = options_.close_during_transfer;
  bool write_ok = true;
  while (true) {
    // With a limit of 100 and a size of 1000, 100 bytes are read and the connection closes; a
    // limit of 0 closes before reading.
    if (limit >= 0 && dl.received >= limit) {
      state_.Log(kelvara::StrFormat("[data %lld of %lld bytes, closing during transfer]",
                                    static_cast<long long>(dl.received),
                                    static_cast<long long>(dl.size)));
      return Next::kClose;
    }
    // A size of 0 reads nothing.
    if (dl.received == dl.size) break;
    int64_t want = dl.size - dl.received;
    if (limit >= 0) want = std::min(want, limit - dl.received);
    const char* data = nullptr;
    size_t count = 0;
    // ReadRaw may deliver fewer bytes than asked for; the loop asks again for the rest.
    IoStatus st = c.ReadRaw(static_cast<size_t>(want), data, count);
    if (st != IoStatus::kOk) {
      state_.Log(kelvara::StrFormat("[data %lld of %lld bytes, %s]",
                                    static_cast<long long>(dl.received),
                                    static_cast<long long>(dl.size), IoStatusText(st)));
      return AfterIo(st);
    }
    dl.crc = kelvara::Crc16(data, count, dl.crc);
    md5_update(&dl.md5, count, reinterpret_cast<const uint8_t*>(data));
    size_t done = 0;
    // After a write error the data is still read and checksummed but no longer written, so the
    // stream stays in step with the peer.
    while (write_ok && done < count) {
      ssize_t n = write(dl.fd, data + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_ok = false;
      else done += static_cast<size_t>(n);
    }
    dl.received += static_cast<int64_t>(count);
  }
  if (!write_ok) state_.Log("[cannot write " + dl.temp_path + "]");
  state_.Log(kelvara::StrFormat("[data %lld bytes crc %x]", static_cast<long long>(dl.received),
                                dl.crc));
  return Next::kContinue;
}

Terminal::Next Terminal::HandleDownloadEnd(Connection& c, const std::string& line) {
  if (!pending_) return Reply(c, "503 No download in progress");
  // Moving the download out ends it whatever the result; on an error return its destructor removes
  // the temporary.
  std::unique_ptr<Download> dl = std::move(pending_);
  std::string prefix = dl->verb + " END ";
  std::string crc_text = StartsWith(line, prefix) ? line.substr(prefix.size()) : "";
  // The expected CRC is lower-case hex without leading zeros: 0x0a1f must arrive as "a1f".
  std::string expected_crc = kelvara::StrFormat("%x", dl->crc);
  std::string checksum = Md5Hex(dl->md5);
  if (crc_text != expected_crc) {
    state_.Log("[crc mismatch: received " + EscapeControls(crc_text) + ", computed " +
               expected_crc + "]");
    return Reply(c, "552 CRC error");
  }
  if (checksum != dl->checksum) {
    state_.Log("[checksum mismatch: announced " + dl->checksum + ", computed " + checksum + "]");
    return Reply(c, "553 Checksum error");
  }
  // The descriptor is closed before the rename, and -1 keeps the destructor from closing it again.
  close(dl->fd);
  dl->fd = -1;
  // The terminal's file names do not distinguish letter case.
  std::string held = state_.FindHeld(dl->kind, dl->name);
  // A file held under another letter case is removed first, so "PROG.BIN" replaces "Prog.bin"
  // instead of standing beside it.
  if (!held.empty() && held != dl->name) std::remove(state_.Path(dl->kind + "/" + held).c_str());
  std::string target = state_.Path(dl->kind + "/" + dl->name);
  if (std::rename(dl->temp_path.c_str(), target.c_str()) != 0) {
    state_.Log("[cannot store " + target + "]");
    return Reply(c, "451 Local error");
  }
  dl->temp_path.clear();
  state_.Log("[stored " + dl->kind + "/" + dl->name + "]");
  return Reply(c, "250 Transfer complete");
}

Terminal::Next Terminal::HandleInline(Connection& c, const std::string& verb,
                                      const std::string& line) {
  std::string data, why;
  if (!ParseInline(line, verb.size(), data, why)) {
    state_.Log("[bad " + verb + ": " + why + "]");
    return Reply(c, why == "CRC"      ? "501 CRC error"
                    : why == "length" ? "501 Length error"
                                      : "501 Syntax error");
  }
  if (verb == "SETTIME") {
    std::tm tm{};
    // The data must be "--" followed by the 14 clock digits, 16 bytes in all.
    if (data.size() != 16 || data.compare(0, 2, "--") != 0 ||
        !ParseClockDigits(data.substr(2), tm))
      return Reply(c, "501 Invalid time");
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return Reply(c, "501 Invalid time");
    // The offset is the set time minus host time and is saved, so it outlasts connections and
    // restarts.
    clock_offset_ = static_cast<int64_t>(t) - static_cast<int64_t>(std::time(nullptr));
    state_.SaveClockOffset(clock_offset_);
    state_.Log(kelvara::StrFormat("[clock offset %lld s]", static_cast<long long>(clock_offset_)));
    return Reply(c, "200 Time set");
  }
  if (verb == "DELETEPRF") {
    // Type=N "NAME.PRF"
    size_t open_quote = data.find('"');
    // Requires "Type=", a blank before the opening quote, at least one character of name and a
    // closing quote at the very end.
    if (!StartsWith(data, "Type=") || open_quote == std::string::npos ||
        open_quote == 0 || data[open_quote - 1] != ' ' || data.size() < open_quote + 3 ||
        data.back() != '"')
      return Reply(c, "501 Syntax error");
    // The name lies between the first quote and the last character; quotes inside it are kept.
    std::string name = data.substr(open_quote + 1, data.size() - open_quote - 2);
    std::string held = state_.FindHeld("prf", name);
    if (held.empty()) {
      state_.Log("[not held prf/" + name + "]");
      // A profile that is not held is still answered with 200.
      return Reply(c, "200 Presentation not present");
    }
    std::remove(state_.Path("prf/" + held).c_str());
    state_.Log("[deleted prf/" + held + "]");
    return Reply(c, "200 Presentation deleted");
  }
  if (verb == "UPDSYSDB") {
    if (!StartsWith(data, "STRING") && !StartsWith(data, "INT"))
      return Reply(c, "501 Unknown value type");
    state_.AppendLine("registry.txt", EscapeLineBreaks(data));
    return Reply(c, "200 Registry updated");
  }
  // TIMECTRL
  if (!StartsWith(data, "Typ=") || data.find(" VonBis=") == std::string::npos)
    return Reply(c, "501 Syntax error");
  state_.AppendLine("timectrl.txt", EscapeLineBreaks(data));
  return Reply(c, "200 Time control loaded");
}

Terminal::Next Terminal::HandleQueryActive(Connection& c, const std::string& line) {
  std::vector<std::string> lines;
  // Only the exact lines are accepted; any other form gets 501.
  if (line == "QRYACTIVE") {
    lines.assign(std::begin(kDefaultReportPlain), std::end(kDefaultReportPlain));
  } else if (line == "QRYACTIVE Typ=1") {
    // This variant lists the modules the terminal holds.
    lines.push_back("\"Typ=1\" Status=bereit");
    std::vector<std::string> held;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state_.Path("exc"), ec)) {
      std::string n = e.path().filename().string();
      // Dot names are skipped and the names sorted, so the module list does not depend on
      // directory order.
      if (!n.empty() && n[0] != '.') held.push_back(n);
    }
    std::sort(held.begin(), held.end());
    std::string modules;
    for (const std::string& n : held) modules += (modules.empty() ? "" : " ") + n;
    lines.push_back("Module: " + (modules.empty() ? std::string("keine") : modules));
  } else {
    return Reply(c, "501 Syntax error");
  }
  // Configured report lines replace those of both variants.
  if (options_.report_text_given) lines = options_.report_lines;

  // Only the first line carries the 120 code; the others follow, each after the report pause.
  Next next = Reply(c, "120 " + lines[0]);
  for (size_t i = 1; i < lines.size() && next == Next::kContinue; ++i) {
    if (c.Pause(options_.report_pause_ms) == IoStatus::kStop) return Next::kStop;
    next = Reply(c, lines[i]);
  }
  if (next != Next::kContinue) return next;
  if (options_.report_never_ends) {
    // A never-ending report sends ten continuation lines and no end marker.
    for (int k = 1; k <= kNeverEndingLines && next == Next::kContinue; ++k) {
      if (c.Pause(options_.report_pause_ms) == IoStatus::kStop) return Next::kStop;
      next = Reply(c, kelvara::StrFormat("Fortsetzung %d", k));
    }
    return next;
  }
  if (c.Pause(options_.report_pause_ms) == IoStatus::kStop) return Next::kStop;
  // The end marker comes after one more pause.
  return Reply(c, kelvara::kReportEnd);
}

}  // namespace termsim
