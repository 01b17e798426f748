// kelvara-tdsendpoint: a SQL Server endpoint for the tests, just enough TDS
// 7.x for the FreeTDS ODBC driver (tdsodbc 1.3) to log in and run
// statements, answering each statement by rules.  It is a fault fixture for
// the real driver, not a database: nothing is stored, every answer is
// written down in advance.
//
//   kelvara-tdsendpoint --listen 127.20.0.1:0 --state DIR [--rules FILE]
//                       [--login ok|silence|close|close-prelogin|garbage|refuse]
//
// --listen ADDR:PORT  loopback address and port (0: any free port).  Once it
//                     listens, DIR/listening holds "ADDR:PORT".
// --state DIR         the state directory (created if missing): listening,
//                     tds.log.
// --rules FILE        the statement rules (below); without it every batch
//                     gets a plain DONE.
// --login MODE        how every connection's login goes:
//   ok             prelogin and LOGIN7 answered; the session is ready (default)
//   silence        accepts and reads (logging what arrives), never answers
//   close          closes right after the accept
//   close-prelogin closes when the prelogin has arrived
//   garbage        answers the prelogin with bytes that are not TDS (an
//                  HTTP error answer) and then closes the connection
//   refuse         ERROR 18456 "Login failed for user '<user>'." (state 1,
//                  class 14) and a DONE with the error bit, then closes
// SIGTERM or SIGINT stop it.  Exit codes: 0 stopped, 2 usage or rules error,
// 3 set-up failure.
//
// The protocol: the prelogin answer says encryption is not supported, so
// the driver stays in plain TCP (it must not require encryption).  LOGIN7 is
// answered with ENVCHANGE database (the login's database, "master" when it
// names none), collation SQL_Latin1_General_CP1_CI_AS (Windows-1252), the
// language us_english, LOGINACK with the client's TDS version (7.4 tested),
// ENVCHANGE packet size 4096 and DONE.  Batches are UCS-2LE (after the
// ALL_HEADERS of TDS 7.2 and later); an attention gets a DONE with DONE_ATTN.
// An RPC (a prepared statement, or the server cursor the driver opens for a
// statement that is not read-only and forward-only) is logged with its
// procedure's name ("[rpc sp_cursoropen]") and refused with error 2812; a
// transaction manager request gets a plain DONE.
//
// Rules file: one rule per block, first matching rule wins (file order);
// blank lines and lines starting with # are ignored.
//
//   match TEXT      the rule fires for a batch containing TEXT (the rest of
//                   the line, blanks included), compared with the batch
//                   decoded to UTF-8 (so letters beyond ASCII are written
//                   in UTF-8 here, unlike row values)
//   prefix TEXT     ... for a batch starting with TEXT
//   once            (optional) the rule fires only for the first such batch
//   then exactly one answer:
//   columns NAME TYPE [NAME TYPE ...]   a result set; TYPE is int, smallint,
//                   varchar(N) or char(N); followed by its rows:
//   row VALUE ...   one value per column: a number, 'text' ('' for a quote)
//                   or NULL.  Texts are sent byte for byte under the
//                   Windows-1252 collation, so write them in Windows-1252;
//                   char(N) values are blank-padded to N as the server does.
//                   The rows end with DONE and DONE_COUNT (the row count).
//   count N         DONE with DONE_COUNT and row count N (an UPDATE's answer)
//   nocount         DONE without the count bit (as under SET NOCOUNT ON)
//   stall           no answer until the client's attention (cancel) arrives,
//                   then the attention's DONE
//   error NATIVE STATE CLASS TEXT   an ERROR token, then DONE with DONE_ERROR
//   close           closes the connection without an answer
// A batch no rule matches gets a plain DONE.  (With the DSN settings of
// tests/support/tds_endpoint.h the driver sends no batch of its own.)
//
// DIR/tds.log, one line per event, written at once:
//   [open N from ADDR:PORT]
//   [prelogin]
//   [login user=U database=D app=A tds=74000004]
//   > TEXT                     a batch, UCS-2 decoded to UTF-8; backslash,
//                              control characters escaped (\\ \r \n \t \xHH)
//   [rule R: ANSWER]           the rule (its number) that answered it, or
//   [no rule: done]
//   [attention]
//   [rpc NAME] / [transaction request]
//   [close N: REASON]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rules.h"
#include "wire.h"

namespace tdsendpoint {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;
constexpr size_t kPacketSize = 4096;
constexpr const char* kServerName = "KELVARA-TDS";

enum class LoginMode { kOk, kSilence, kClose, kClosePrelogin, kGarbage, kRefuse };

struct Options {
  std::string address = "127.0.0.1";
  int port = 0;
  std::string state;
  std::string rules_path;
  LoginMode login = LoginMode::kOk;
};

const char* kUsage =
    "usage: kelvara-tdsendpoint --listen ADDR:PORT --state DIR [--rules FILE]\n"
    "                           [--login ok|silence|close|close-prelogin|garbage|refuse]\n";

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) {
      error = a == "--help" ? "" : "missing value or unknown option " + a;
      return false;
    }
    const std::string& v = args[++i];
    if (a == "--listen") {
      size_t colon = v.rfind(':');
      in_addr probe{};
      if (colon == std::string::npos || inet_pton(AF_INET, v.substr(0, colon).c_str(), &probe) != 1) {
        error = "--listen needs ADDR:PORT";
        return false;
      }
      o.address = v.substr(0, colon);
      char* end = nullptr;
      long port = std::strtol(v.c_str() + colon + 1, &end, 10);
      if (*end != '\0' || port < 0 || port > 65535 || colon + 1 == v.size()) {
        error = "bad port in --listen " + v;
        return false;
      }
      o.port = static_cast<int>(port);
    } else if (a == "--state") {
      o.state = v;
    } else if (a == "--rules") {
      o.rules_path = v;
    } else if (a == "--login") {
      const std::map<std::string, LoginMode> modes = {
          {"ok", LoginMode::kOk},         {"silence", LoginMode::kSilence},
          {"close", LoginMode::kClose},   {"close-prelogin", LoginMode::kClosePrelogin},
          {"garbage", LoginMode::kGarbage}, {"refuse", LoginMode::kRefuse}};
      auto it = modes.find(v);
      if (it == modes.end()) {
        error = "unknown --login mode " + v;
        return false;
      }
      o.login = it->second;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  if (o.state.empty()) {
    error = "--state is required";
    return false;
  }
  return true;
}

// The event log, one line per write.
class Log {
 public:
  explicit Log(const std::string& path) : f_(std::fopen(path.c_str(), "a")) {}
  ~Log() {
    if (f_) std::fclose(f_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  bool ok() const { return f_ != nullptr; }
  void Line(const std::string& text) {
    std::fprintf(f_, "%s\n", text.c_str());
    std::fflush(f_);
  }

 private:
  FILE* f_;
};

enum class Phase { kPrelogin, kLogin, kReady, kSilent };

struct Connection {
  int fd = -1;
  int number = 0;
  Phase phase = Phase::kPrelogin;
  Reader reader;
  Login login;
  bool stalled = false;
  uint16_t spid = 0;
};

class Endpoint {
 public:
  Endpoint(const Options& options, std::vector<Rule> rules, Log& log)
      : options_(options), rules_(std::move(rules)), log_(log) {}

  void Accept(int fd, const std::string& peer) {
    Connection c;
    c.fd = fd;
    c.number = ++opened_;
    c.spid = static_cast<uint16_t>(50 + c.number);
    log_.Line("[open " + std::to_string(c.number) + " from " + peer + "]");
    if (options_.login == LoginMode::kClose) {
      Close(c, "closed at accept");
      return;
    }
    if (options_.login == LoginMode::kSilence) c.phase = Phase::kSilent;
    connections_.push_back(std::move(c));
  }

  std::vector<pollfd> PollSet() const {
    std::vector<pollfd> fds;
    for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    return fds;
  }

  // Reads what arrived on connection `index` and answers it.
  void Serve(size_t index) {
    Connection& c = connections_[index];
    char buffer[8192];
    ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n <= 0) {
      Close(c, n == 0 ? "closed by the client" : std::string("read error: ") + std::strerror(errno));
    } else {
      c.reader.Feed(buffer, static_cast<size_t>(n));
      bool bad = false;
      while (c.fd >= 0) {
        std::optional<Reader::Received> m = c.reader.Next(bad);
        if (!m) break;
        Handle(c, *m);
      }
      if (bad && c.fd >= 0) Close(c, "bad packet header");
    }
    std::erase_if(connections_, [](const Connection& x) { return x.fd < 0; });
  }

  void CloseAll(const std::string& reason) {
    for (Connection& c : connections_) Close(c, reason);
    connections_.clear();
  }

 private:
  void Send(Connection& c, const Message& m) {
    std::string bytes = Packets(m.bytes(), kReply, c.spid, kPacketSize);
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = send(c.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;  // the client is gone; its close arrives as a read
      }
      at += static_cast<size_t>(n);
    }
  }

  void Close(Connection& c, const std::string& reason) {
    if (c.fd < 0) return;
    close(c.fd);
    c.fd = -1;
    log_.Line("[close " + std::to_string(c.number) + ": " + reason + "]");
  }

  void Handle(Connection& c, const Reader::Received& m) {
    if (m.type == kAttention) {
      log_.Line("[attention]");
      if (c.phase == Phase::kSilent) return;
      c.stalled = false;
      Message answer;
      Done(answer, kDoneAttn, 0, 0);
      Send(c, answer);
      return;
    }
    switch (c.phase) {
      case Phase::kSilent:
        log_.Line(m.type == kPrelogin ? "[prelogin]" : m.type == kLogin7 ? "[login]" : "[data]");
        return;
      case Phase::kPrelogin:
        if (m.type != kPrelogin) break;
        log_.Line("[prelogin]");
        Prelogin(c);
        return;
      case Phase::kLogin:
        if (m.type != kLogin7) break;
        LoginAnswer(c, m.payload);
        return;
      case Phase::kReady:
        Request(c, m);
        return;
    }
    Close(c, "unexpected message type " + std::to_string(m.type));
  }

  void Prelogin(Connection& c) {
    if (options_.login == LoginMode::kClosePrelogin) {
      Close(c, "closed after the prelogin");
      return;
    }
    if (options_.login == LoginMode::kGarbage) {
      Message garbage;
      garbage.Raw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      send(c.fd, garbage.bytes().data(), garbage.bytes().size(), MSG_NOSIGNAL);
      Close(c, "garbage sent");
      return;
    }
    // VERSION, ENCRYPTION (not supported), INSTOPT, MARS; then their data.
    struct Option {
      uint8_t token;
      std::string data;
    };
    const Option options[] = {{0, std::string("\x10\x00\x10\x00\x00\x00", 6)},
                              {1, std::string("\x02", 1)},
                              {2, std::string("\x00", 1)},
                              {4, std::string("\x00", 1)}};
    Message m;
    uint16_t offset = static_cast<uint16_t>(std::size(options) * 5 + 1);
    std::string data;
    for (const Option& o : options) {
      m.U8(o.token);
      m.U8(static_cast<uint8_t>(offset >> 8));  // offsets and lengths big-endian
      m.U8(static_cast<uint8_t>(offset));
      m.U8(0);
      m.U8(static_cast<uint8_t>(o.data.size()));
      offset = static_cast<uint16_t>(offset + o.data.size());
      data += o.data;
    }
    m.U8(0xFF);
    m.Raw(data);
    Send(c, m);
    c.phase = Phase::kLogin;
  }

  void LoginAnswer(Connection& c, const std::string& payload) {
    if (!ParseLogin(payload, c.login)) {
      Close(c, "short LOGIN7");
      return;
    }
    char version[16];
    std::snprintf(version, sizeof version, "%08X", c.login.tds_version);
    log_.Line("[login user=" + EscapeLine(c.login.user) + " database=" +
              EscapeLine(c.login.database) + " app=" + EscapeLine(c.login.app) + " tds=" +
              version + "]");
    Message m;
    if (options_.login == LoginMode::kRefuse) {
      InfoOrError(m, true, 18456, 1, 14, "Login failed for user '" + c.login.user + "'.",
                  kServerName);
      Done(m, kDoneError, 0, 0);
      Send(c, m);
      Close(c, "login refused");
      return;
    }
    std::string database = c.login.database.empty() ? "master" : c.login.database;
    EnvChange(m, 1, database, "master");
    InfoOrError(m, false, 5701, 2, 0, "Changed database context to '" + database + "'.",
                kServerName);
    EnvChangeCollation(m);
    EnvChange(m, 2, "us_english", "");
    InfoOrError(m, false, 5703, 1, 0, "Changed language setting to us_english.", kServerName);
    LoginAck(m, c.login.tds_version, "Microsoft SQL Server");
    EnvChange(m, 4, std::to_string(kPacketSize), std::to_string(kPacketSize));
    Done(m, kDoneFinal, 0, 0);
    Send(c, m);
    c.phase = Phase::kReady;
  }

  void Request(Connection& c, const Reader::Received& m) {
    Message answer;
    if (m.type == kTransaction) {
      log_.Line("[transaction request]");
      Done(answer, kDoneFinal, 0, 0);
      Send(c, answer);
      return;
    }
    if (m.type == kRpc) {
      std::string name = RpcName(m.payload, c.login.tds_version);
      log_.Line("[rpc " + EscapeLine(name) + "]");
      InfoOrError(answer, true, 2812, 62, 16,
                  "Could not find stored procedure '" + name + "'.", kServerName);
      Done(answer, kDoneError, 0, 0);
      Send(c, answer);
      return;
    }
    if (m.type != kSqlBatch) {
      log_.Line("[message type " + std::to_string(m.type) + "]");
      Done(answer, kDoneFinal, 0, 0);
      Send(c, answer);
      return;
    }
    std::string text = BatchText(m.payload, c.login.tds_version);
    log_.Line("> " + EscapeLine(text));
    Rule* rule = nullptr;
    for (Rule& r : rules_) {
      if (r.Matches(text)) {
        rule = &r;
        break;
      }
    }
    if (!rule) {
      log_.Line("[no rule: done]");
      Done(answer, kDoneFinal, 0, 0);
      Send(c, answer);
      return;
    }
    rule->fired = true;
    log_.Line("[rule " + std::to_string(rule->number) + ": " + rule->Describe() + "]");
    switch (rule->kind) {
      case AnswerKind::kRows:
        Rows(answer, *rule);
        Done(answer, kDoneCount, 0xC1, rule->rows.size());
        break;
      case AnswerKind::kCount:
        Done(answer, kDoneCount, 0xC5, static_cast<uint64_t>(rule->count));
        break;
      case AnswerKind::kNoCount:
        Done(answer, kDoneFinal, 0xC5, 0);
        break;
      case AnswerKind::kError:
        InfoOrError(answer, true, rule->native, static_cast<uint8_t>(rule->state),
                    static_cast<uint8_t>(rule->severity), rule->text, kServerName);
        Done(answer, kDoneError, 0, 0);
        break;
      case AnswerKind::kStall:
        c.stalled = true;
        return;
      case AnswerKind::kClose:
        Close(c, "closed by rule " + std::to_string(rule->number));
        return;
    }
    Send(c, answer);
  }

  // COLMETADATA and the ROW tokens of a result-set rule.
  static void Rows(Message& m, const Rule& rule) {
    m.U8(0x81);
    m.U16(static_cast<uint16_t>(rule.columns.size()));
    for (const Column& col : rule.columns) {
      m.U32(0);       // user type
      m.U16(0x0001);  // nullable
      switch (col.type) {
        case ColumnType::kInt:
        case ColumnType::kSmallInt:
          m.U8(0x26);  // INTN
          m.U8(col.type == ColumnType::kInt ? 4 : 2);
          break;
        case ColumnType::kVarchar:
        case ColumnType::kChar:
          m.U8(col.type == ColumnType::kVarchar ? 0xA7 : 0xAF);  // BIGVARCHAR, BIGCHAR
          m.U16(static_cast<uint16_t>(col.size));
          m.Raw(Collation());
          break;
      }
      m.BVarchar(col.name);
    }
    for (const auto& row : rule.rows) {
      m.U8(0xD1);
      for (size_t i = 0; i < row.size(); ++i) {
        const Column& col = rule.columns[i];
        const std::optional<std::string>& v = row[i];
        if (col.type == ColumnType::kInt || col.type == ColumnType::kSmallInt) {
          if (!v) {
            m.U8(0);
            continue;
          }
          long long n = std::stoll(*v);
          if (col.type == ColumnType::kInt) {
            m.U8(4);
            m.U32(static_cast<uint32_t>(n));
          } else {
            m.U8(2);
            m.U16(static_cast<uint16_t>(n));
          }
          continue;
        }
        if (!v) {
          m.U16(0xFFFF);
          continue;
        }
        std::string text = *v;
        if (col.type == ColumnType::kChar) text.resize(static_cast<size_t>(col.size), ' ');
        m.U16(static_cast<uint16_t>(text.size()));
        m.Raw(text);
      }
    }
  }

  // The procedure's name; a well-known procedure sent by its number
  // (sp_cursoropen for a server cursor, ...) by its name, any other number
  // as "#ID".
  static std::string RpcName(const std::string& payload, uint32_t tds_version) {
    static const char* const kKnown[] = {
        "",           "sp_cursor",        "sp_cursoropen",   "sp_cursorprepare",
        "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch",
        "sp_cursoroption",  "sp_cursorclose",    "sp_executesql",      "sp_prepare",
        "sp_execute",       "sp_prepexec",       "sp_prepexecrpc",     "sp_unprepare"};
    size_t at = 0;
    if ((tds_version >> 24) >= 0x72 && payload.size() >= 4)
      at = static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8 |
           static_cast<uint8_t>(payload[2]) << 16;
    if (at + 4 > payload.size()) return "?";
    size_t len = static_cast<uint8_t>(payload[at]) | static_cast<uint8_t>(payload[at + 1]) << 8;
    if (len == 0xFFFF) {
      size_t id = static_cast<uint8_t>(payload[at + 2]) | static_cast<uint8_t>(payload[at + 3]) << 8;
      return id > 0 && id < std::size(kKnown) ? kKnown[id] : "#" + std::to_string(id);
    }
    if (at + 2 + len * 2 > payload.size()) return "?";
    return Utf8FromUcs2(payload.substr(at + 2, len * 2));
  }

  const Options& options_;
  std::vector<Rule> rules_;
  Log& log_;
  std::vector<Connection> connections_;
  int opened_ = 0;
};

int OpenListener(const Options& o, int& port, std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = "cannot listen on " + o.address + ":" + std::to_string(o.port) + ": " +
            std::strerror(errno);
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

int Run(const Options& options) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int stop_fd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::fprintf(stderr, "kelvara-tdsendpoint: signalfd: %s\n", std::strerror(errno));
    return kExitSetup;
  }

  std::vector<Rule> rules;
  if (!options.rules_path.empty()) {
    std::ifstream f(options.rules_path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "kelvara-tdsendpoint: cannot read %s\n", options.rules_path.c_str());
      return kExitUsage;
    }
    std::stringstream text;
    text << f.rdbuf();
    std::string error;
    if (!ParseRules(text.str(), rules, error)) {
      std::fprintf(stderr, "kelvara-tdsendpoint: %s: %s\n", options.rules_path.c_str(),
                   error.c_str());
      return kExitUsage;
    }
  }

  mkdir(options.state.c_str(), 0755);
  Log log(options.state + "/tds.log");
  if (!log.ok()) {
    std::fprintf(stderr, "kelvara-tdsendpoint: cannot write %s/tds.log\n", options.state.c_str());
    return kExitSetup;
  }
  std::string error;
  int port = 0;
  int listen_fd = OpenListener(options, port, error);
  if (listen_fd < 0) {
    std::fprintf(stderr, "kelvara-tdsendpoint: %s\n", error.c_str());
    return kExitSetup;
  }
  std::string where = options.address + ":" + std::to_string(port);
  std::string listening = options.state + "/listening";
  {
    // Written under another name and renamed, so a reader never sees it half.
    std::ofstream f(listening + ".tmp", std::ios::trunc);
    f << where << "\n";
  }
  std::rename((listening + ".tmp").c_str(), listening.c_str());
  std::printf("kelvara-tdsendpoint listening on %s\n", where.c_str());
  std::fflush(stdout);

  Endpoint endpoint(options, std::move(rules), log);
  for (;;) {
    std::vector<pollfd> fds = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    std::vector<pollfd> conns = endpoint.PollSet();
    fds.insert(fds.end(), conns.begin(), conns.end());
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    // Connections first, from the last, so an index stays valid while
    // earlier ones are served and closed ones removed.
    for (size_t i = fds.size(); i-- > 2;)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) endpoint.Serve(i - 2);
    if (fds[0].revents & POLLIN) {
      sockaddr_in peer{};
      socklen_t peer_len = sizeof peer;
      int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
      if (fd >= 0) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        endpoint.Accept(fd, std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)));
      }
    }
  }
  endpoint.CloseAll("endpoint stopped");
  close(listen_fd);
  std::remove(listening.c_str());
  close(stop_fd);
  return 0;
}

}  // namespace
}  // namespace tdsendpoint

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(tdsendpoint::kUsage, stdout);
    return 0;
  }
  tdsendpoint::Options options;
  std::string error;
  if (!tdsendpoint::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "kelvara-tdsendpoint: %s\n%s", error.c_str(), tdsendpoint::kUsage);
    return tdsendpoint::kExitUsage;
  }
  return tdsendpoint::Run(options);
}
