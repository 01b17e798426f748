// The terminal simulator against a raw socket client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "support/addresses.h"
#include "support/bytes.h"
#include "support/md5.h"
#include "support/process.h"
#include "support/termsim.h"
#include "support/time_stamps.h"
#include "terminal/crc16.h"

namespace kelvara::testing {
namespace {

constexpr const char* kUser = "USER Supervisor";
constexpr const char* kPass = "PASS w4k7m213p9dfqe";
const std::string kClosed = "<closed>";
const std::string kTimeout = "<timeout>";

// One answer as it arrived: each receive on its own.
struct Arrival {
  std::vector<std::string> reads;
  std::chrono::steady_clock::duration spread{};  // from the first receive to the last
  bool closed = false;                           // the simulator closed the connection
  std::string Bytes() const {
    std::string all;
    for (const std::string& r : reads) all += r;
    return all;
  }
};

// A bare client: connects, sends lines and raw bytes, reads answers.
class Client {
 public:
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(const std::string& address, int port = 5010) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // One answer without its CR LF, or kClosed / kTimeout.
  std::string ReadLine(int timeout_ms = 5000) {
    while (true) {
      size_t crlf = buffer_.find("\r\n");
      if (crlf != std::string::npos) {
        std::string line = buffer_.substr(0, crlf);
        buffer_.erase(0, crlf + 2);
        return line;
      }
      std::string got = Receive(timeout_ms);
      if (got.empty()) return closed_ ? kClosed : kTimeout;
      buffer_ += got;
    }
  }
  // Whatever arrives within `timeout_ms` (empty on time-out or close).
  std::string ReadSome(int timeout_ms) {
    if (!buffer_.empty()) return std::exchange(buffer_, "");
    return Receive(timeout_ms);
  }
  std::string Receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return "";
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return "";
    }
    return std::string(buf, static_cast<size_t>(n));
  }
  // Receives until the bytes end with CR LF, the connection closes, or
  // nothing comes for `quiet_ms`.
  Arrival ReadArrival(int quiet_ms) {
    Arrival a;
    std::string all = std::exchange(buffer_, "");
    if (!all.empty()) a.reads.push_back(all);
    auto first = std::chrono::steady_clock::now();
    while (all.size() < 2 || all.compare(all.size() - 2, 2, "\r\n") != 0) {
      std::string got = Receive(quiet_ms);
      if (got.empty()) break;
      if (a.reads.empty()) first = std::chrono::steady_clock::now();
      a.reads.push_back(got);
      a.spread = std::chrono::steady_clock::now() - first;
      all += got;
    }
    a.closed = closed_;
    return a;
  }
  std::string Command(const std::string& line) {
    Send(line + "\r\n");
    return ReadLine();
  }
  bool Login() { return ReadLine().rfind("200", 0) == 0 && Command(kUser).rfind("331", 0) == 0 &&
                        Command(kPass).rfind("230", 0) == 0; }
  // True when the simulator closes the connection within `timeout_ms`.
  bool ClosedWithin(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && std::chrono::steady_clock::now() < end) ReadSome(50);
    return closed_;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

std::string Code(const std::string& answer) { return answer.substr(0, 3); }

// Sends a file the way the program does: 512-byte blocks.
void SendBlocks(Client& c, const std::string& data) {
  for (size_t pos = 0; pos < data.size(); pos += 512) c.Send(data.substr(pos, 512));
}

// Reads ddmmyyyyhhmmss as local time (0 when it is no such text).
std::time_t ParseStamp(const std::string& s) {
  return StampAsLocal(s, StampOrder::kDayFirst).value_or(0);
}

TEST(TermSim, LoginChecksUserAndPasswordAndServesConnectionsInTurn) {
  TermSim sim(Address(Block::kTermSim, 1));
  ASSERT_TRUE(sim.Start()) << sim.Output();
  std::time_t now = std::time(nullptr);
  std::string clock_login = "ZEITSYN" + LocalStamp(now, StampOrder::kDayFirst);
  std::string wrong_order = "ZEITSYN" + LocalStamp(now, StampOrder::kYearFirst);
  struct Case {
    std::string user, password, expected;
  } cases[] = {
      {"Supervisor", "w4k7m213p9dfqe", "230"},
      {"Supervisor", "w4k7m213p9dfqE", "530"},
      {"supervisor", "w4k7m213p9dfqe", "530"},
      {clock_login, clock_login, "230"},
      {wrong_order, wrong_order, "530"},
      {clock_login, "ZEITSYN01011990000000", "530"},
      {"ZEITSYN01011990000000", "ZEITSYN01011990000000", "530"},  // far from now
  };
  for (const Case& c : cases) {
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    EXPECT_EQ(client.ReadLine().substr(0, 4), "200 ");
    EXPECT_EQ(Code(client.Command("GETTIME")), "530") << "before login";
    EXPECT_EQ(Code(client.Command("USER " + c.user)), "331");
    EXPECT_EQ(Code(client.Command("PASS " + c.password)), c.expected) << c.user << " " << c.password;
    // Once logged in, commands are carried out; otherwise still refused.
    EXPECT_EQ(Code(client.Command("GETTIME")), c.expected == "230" ? "200" : "530");
  }
  EXPECT_EQ(sim.Connections(), static_cast<int>(std::size(cases)));
  std::vector<std::string> commands = sim.Commands();
  ASSERT_EQ(commands.size(), 4 * std::size(cases));
  EXPECT_EQ(commands[1], "USER Supervisor");
  EXPECT_EQ(commands[2], "PASS w4k7m213p9dfqe");
}

TEST(TermSim, DownloadsAreCheckedByCrcAndChecksumAndKept) {
  TermSim sim(Address(Block::kTermSim, 2));
  ASSERT_TRUE(sim.Start()) << sim.Output();
  const std::string file = PatternBytes(1000);
  const std::string sum = Checksum("App.BIN", file);
  const std::string crc = Crc16Hex(file);
  struct Case {
    std::string label;
    std::string begin;  // the start command
    std::string data;   // bytes sent after a 200
    std::string end;    // the end command
    std::string begin_code, end_code;
    std::string stored;  // path in the state, empty when nothing is kept
  } cases[] = {
      {"application in blocks", "DOWNLOADPGM BEGIN \"App.BIN\" 1000 /C:" + sum, file,
       "DOWNLOADPGM END " + crc, "200", "250", "pgm/App.BIN"},
      // Independent values: MD5("logo.bmpabc") and CRC-16/ARC("abc").
      {"profile, known values", "DOWNLOADPRF BEGIN TYP=02 \"Logo.BMP\" 3 /C:69E2BC15103CC9218D0B58E5C4BB72D8",
       "abc", "DOWNLOADPRF END 9738", "200", "250", "prf/Logo.BMP"},
      {"empty module", "DOWNLOADEXC BEGIN TYP=3 \"Leer.exc\" 0 /C:" + Checksum("leer.exc", ""), "",
       "DOWNLOADEXC END 0", "200", "250", "exc/Leer.exc"},
      {"wrong CRC", "DOWNLOADPGM BEGIN \"a.bin\" 1000 /C:" + Checksum("a.bin", file), file,
       "DOWNLOADPGM END 1234", "200", "552", ""},
      {"CRC in capitals", "DOWNLOADPRF BEGIN TYP=2 \"c.prf\" 4 /C:" + Checksum("c.prf", "xyz1"),
       "xyz1", "DOWNLOADPRF END " + Upper(Crc16Hex("xyz1")), "200", "552", ""},
      {"checksum over the name as written", "DOWNLOADPGM BEGIN \"B.bin\" 1000 /C:" + Md5Hex("B.bin" + file),
       file, "DOWNLOADPGM END " + crc, "200", "553", ""},
      {"file the program could not open", "DOWNLOADPGM BEGIN \"gone.bin\" -1 /C:", "", "", "501",
       "", ""},
      {"checksum in lower case", "DOWNLOADPGM BEGIN \"d.bin\" 3 /C:" + Lower(Checksum("d.bin", "abc")),
       "", "", "501", "", ""},
      {"module without type", "DOWNLOADEXC BEGIN \"e.exc\" 3 /C:" + Checksum("e.exc", "abc"), "", "",
       "501", "", ""},
      {"name without quotes", "DOWNLOADPGM BEGIN f.bin 3 /C:" + Checksum("f.bin", "abc"), "", "",
       "501", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    EXPECT_EQ(Code(client.Command(c.begin)), c.begin_code);
    if (c.begin_code == "200") {
      SendBlocks(client, c.data);
      EXPECT_EQ(Code(client.Command(c.end)), c.end_code);
    }
    // The conversation goes on in step: nothing was taken as file data.
    EXPECT_EQ(Code(client.Command("QRYEXC TYP=3 nothing.exc")), "551");
    if (!c.stored.empty()) {
      EXPECT_EQ(sim.ReadFile(c.stored), c.data);
    }
  }
  EXPECT_FALSE(sim.Exists("pgm/a.bin"));
  EXPECT_FALSE(sim.Exists("pgm/B.bin"));
  EXPECT_FALSE(sim.Exists("prf/c.prf"));
  std::vector<std::string> events = sim.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "data 1000 bytes crc " + crc), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "stored pgm/App.BIN"), events.end());

  // A held module is found whatever the letter case; others are missing.
  Client client;
  ASSERT_TRUE(client.Connect(sim.address()));
  ASSERT_TRUE(client.Login());
  EXPECT_EQ(Code(client.Command("QRYEXC TYP=3 LEER.EXC")), "200");
  EXPECT_EQ(Code(client.Command("QRYEXC TYP=3 Voll.exc")), "551");
  // An end command without a start, and a start followed by another command.
  EXPECT_EQ(Code(client.Command("DOWNLOADPGM END 0")), "503");
  EXPECT_EQ(Code(client.Command("DOWNLOADPGM BEGIN \"g.bin\" 0 /C:" + Checksum("g.bin", ""))), "200");
  EXPECT_EQ(Code(client.Command("DOWNLOADEXC END 0")), "503");
  EXPECT_FALSE(sim.Exists("pgm/g.bin"));
}

TEST(TermSim, InlineDataCommandsAreCheckedAndTakeEffect) {
  TermSim sim(Address(Block::kTermSim, 3));
  sim.PutFile("prf/LOGO.PRF", "old logo");
  ASSERT_TRUE(sim.Start()) << sim.Output();
  Client client;
  ASSERT_TRUE(client.Connect(sim.address()));
  ASSERT_TRUE(client.Login());

  std::string later = "--" + LocalStamp(std::time(nullptr) + 7200, StampOrder::kDayFirst);
  // The worked example of a time control: 103 characters, CRC b165.
  std::string timectrl =
      "Typ=3 Exc=\"Feiertage\" Prof=\"FT2027\" Start=\"01012027\" Ende=\"03012027\" "
      "VonBis=507001800607001800707001800";
  struct Case {
    std::string command, code;
  } cases[] = {
      {"SETTIME " + Crc16Hex(later) + " 15 " + later, "501"},          // wrong length
      {"SETTIME " + Upper(Crc16Hex("x")) + "0 16 " + later, "501"},    // wrong CRC
      {InlineDataCommand("SETTIME", "--01132030000000"), "501"},       // month 13
      {InlineDataCommand("SETTIME", "01012030000000"), "501"},         // no "--"
      {"SETTIME " + Crc16Hex(later) + " 16 " + later, "200"},
      {"TIMECTRL b165 103 " + timectrl, "200"},
      {"TIMECTRL b166 103 " + timectrl, "501"},
      {InlineDataCommand("UPDSYSDB", "STRING Pfad=C:\\Daten 100%"), "200"},
      {InlineDataCommand("UPDSYSDB", "INT Zaehler=5"), "200"},
      {InlineDataCommand("UPDSYSDB", "REAL x=1"), "501"},
      {InlineDataCommand("DELETEPRF", "Type=2 \"logo.PRF\""), "200"},
      {InlineDataCommand("DELETEPRF", "Type= \"NIE.PRF\""), "200"},  // not held
      {InlineDataCommand("DELETEPRF", "Type=2 NIE.PRF"), "501"},
      {"FROBNICATE", "500"},
  };
  for (const Case& c : cases) EXPECT_EQ(Code(client.Command(c.command)), c.code) << c.command;

  EXPECT_FALSE(sim.Exists("prf/LOGO.PRF"));
  EXPECT_EQ(sim.ReadFile("registry.txt"), "STRING Pfad=C:\\Daten 100%\nINT Zaehler=5\n");
  EXPECT_EQ(sim.ReadFile("timectrl.txt"), timectrl + "\n");

  // The set time is what GETTIME reports from then on: clock text at offset
  // 12, radio-clock status, one unread character, ddmmyyyyhhmmss.
  std::string answer = client.Command("GETTIME");
  ASSERT_EQ(answer.size(), 28u) << answer;
  EXPECT_EQ(answer.substr(0, 12), "200 GETTIME ");
  EXPECT_EQ(answer[12], '-');
  double diff = std::difftime(ParseStamp(answer.substr(14)), ParseStamp(later.substr(2)));
  EXPECT_LE(std::abs(diff), 3.0) << answer;
  // And it survives a restart of the simulator.
  client.Command("USER x");
  sim.Stop();
  ASSERT_TRUE(sim.Start());
  Client again;
  ASSERT_TRUE(again.Connect(sim.address()));
  ASSERT_TRUE(again.Login());
  answer = again.Command("GETTIME");
  diff = std::difftime(ParseStamp(answer.substr(14)), ParseStamp(later.substr(2)));
  EXPECT_LE(std::abs(diff), 4.0) << answer;
}

TEST(TermSim, ClockOptionsShapeTheGettimeAnswer) {
  struct Case {
    std::string address;
    std::vector<std::string> options;
    std::string expected;  // exact answer; empty: check the clock
  } cases[] = {
      {Address(Block::kTermSim, 4), {"--clock-offset", "-3600", "--clock-status", "X"}, ""},
      {Address(Block::kTermSim, 5), {"--clock-text", "- 00011999240000"}, "200 GETTIME - 00011999240000"},
      {Address(Block::kTermSim, 6), {"--clock-short"}, "200 OK"},
  };
  for (const Case& c : cases) {
    TermSim sim(c.address, c.options);
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    std::string answer = client.Command("GETTIME");
    if (!c.expected.empty()) {
      EXPECT_EQ(answer, c.expected);
      continue;
    }
    ASSERT_EQ(answer.size(), 28u) << answer;
    EXPECT_EQ(answer.substr(12, 2), "X ");
    double diff = std::difftime(ParseStamp(answer.substr(14)), std::time(nullptr) - 3600);
    EXPECT_LE(std::abs(diff), 3.0) << answer;
  }
}

// Reads report answers until "200 END", `limit` answers, or a pause longer
// than `timeout_ms`.
std::vector<std::string> ReadReport(Client& c, size_t limit, int timeout_ms = 3000) {
  std::vector<std::string> lines;
  while (lines.size() < limit) {
    std::string line = c.ReadLine(timeout_ms);
    if (line == kTimeout || line == kClosed) break;
    lines.push_back(line);
    if (line.find("200 END") != std::string::npos) break;
  }
  return lines;
}

TEST(TermSim, ActivityReportComesInSeveralAnswersAndEnds) {
  TermSim sim(Address(Block::kTermSim, 7));
  sim.PutFile("exc/Feiertage.exc", "x");
  ASSERT_TRUE(sim.Start()) << sim.Output();
  Client client;
  ASSERT_TRUE(client.Connect(sim.address()));
  ASSERT_TRUE(client.Login());

  client.Send("QRYACTIVE\r\n");
  // The answers arrive apart, so a reader sees them one by one.
  std::string first = client.ReadSome(3000);
  EXPECT_EQ(first.substr(0, 11), "120 \"Typ=0\"");
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  EXPECT_EQ(first.find("200 END"), std::string::npos);
  std::vector<std::string> rest = ReadReport(client, 20);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "200 END");

  client.Send("QRYACTIVE Typ=1\r\n");
  std::vector<std::string> typ1 = ReadReport(client, 20);
  ASSERT_GE(typ1.size(), 2u);
  EXPECT_EQ(typ1[0].substr(0, 11), "120 \"Typ=1\"");
  EXPECT_NE(typ1[1].find("Feiertage.exc"), std::string::npos);
  EXPECT_EQ(typ1.back(), "200 END");
  EXPECT_EQ(Code(client.Command("QRYACTIVE Typ=2")), "501");
}

TEST(TermSim, ReportOptions) {
  {
    TermSim sim(Address(Block::kTermSim, 8), {"--report-text", "\"Typ=0\" frei 100%s %d\\nZeile 2"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    client.Send("QRYACTIVE\r\n");
    EXPECT_EQ(ReadReport(client, 10),
              (std::vector<std::string>{"120 \"Typ=0\" frei 100%s %d", "Zeile 2", "200 END"}));
  }
  {
    TermSim sim(Address(Block::kTermSim, 9), {"--report-never-ends", "--report-pause-ms", "10"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    client.Send("QRYACTIVE\r\n");
    std::vector<std::string> lines = ReadReport(client, 30, 500);
    EXPECT_EQ(lines.size(), 12u);  // two report lines and ten more
    for (const std::string& l : lines) EXPECT_EQ(l.find("200 END"), std::string::npos) << l;
    // Then the terminal listens again.
    EXPECT_EQ(Code(client.Command("GETTIME")), "200");
  }
}

TEST(TermSim, FaultOptions) {
  using Clock = std::chrono::steady_clock;
  {  // no greeting, but the connection stays open
    TermSim sim(Address(Block::kTermSim, 10), {"--no-greeting"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    EXPECT_EQ(client.ReadSome(300), "");
    EXPECT_FALSE(client.ClosedWithin(100));
  }
  {  // another greeting code, delayed answers
    TermSim sim(Address(Block::kTermSim, 11), {"--greeting-code", "220", "--delay-ms", "300"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    auto start = Clock::now();
    ASSERT_TRUE(client.Connect(sim.address()));
    EXPECT_EQ(Code(client.ReadLine()), "220");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  }
  {  // closes when the second command arrives, without answering it
    TermSim sim(Address(Block::kTermSim, 12), {"--close-after", "2"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    client.ReadLine();
    EXPECT_EQ(Code(client.Command(kUser)), "331");
    EXPECT_EQ(client.Command(kPass), kClosed);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{kUser, kPass}));
  }
  {  // answers one command, then none
    TermSim sim(Address(Block::kTermSim, 13), {"--silent-after", "1"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    client.ReadLine();
    EXPECT_EQ(Code(client.Command(kUser)), "331");
    client.Send(std::string(kPass) + "\r\n");
    EXPECT_EQ(client.ReadSome(300), "");
  }
  {  // a code for the first matching command only; raw answers; every-match rules
    TermSim sim(Address(Block::kTermSim, 14), {"--code", "PASS=530", "--answer", "USER=abc\\r\\n",
                               "--answer-every", "GETTIME=\\0\\0\\0", "--code",
                               "QRYACTIVE Typ=1=551"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    for (int round = 0; round < 2; ++round) {
      Client client;
      ASSERT_TRUE(client.Connect(sim.address()));
      client.ReadLine();
      EXPECT_EQ(client.Command(kUser), round == 0 ? "abc" : "331 Password required");
      EXPECT_EQ(Code(client.Command(kPass)), round == 0 ? "530" : "230");
      if (round == 1) {
        client.Send("GETTIME\r\n");
        EXPECT_EQ(client.ReadSome(3000), std::string(3, '\0'));
        EXPECT_EQ(Code(client.Command("QRYACTIVE Typ=1")), "551");
      }
    }
    std::vector<std::string> answers = sim.Answers();
    EXPECT_NE(std::find(answers.begin(), answers.end(), "\\0\\0\\0"), answers.end());
  }
  {  // closes in the middle of a file; a start forced to 200 still takes the bytes
    TermSim sim(Address(Block::kTermSim, 15),
                {"--close-during-transfer", "600", "--code", "DOWNLOADPGM BEGIN=200"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    std::string file = PatternBytes(1000);
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    EXPECT_EQ(Code(client.Command("DOWNLOADPGM BEGIN \"k.bin\" 1000 /C:" + Checksum("k.bin", file))),
              "200");
    SendBlocks(client, file);
    EXPECT_TRUE(client.ClosedWithin(3000));
    std::vector<std::string> events = sim.Events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "data 600 of 1000 bytes, closing during transfer"),
              events.end());
    EXPECT_FALSE(sim.Exists("pgm/k.bin"));
  }
}

// The first bytes of an answer, control bytes as \xHH, for a failure message.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (char ch : bytes.substr(0, 60)) {
    unsigned char u = static_cast<unsigned char>(ch);
    out += u < 0x20 || u == 0x7f ? StrFormat("\\x%02x", u) : std::string(1, ch);
  }
  return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits (up to 5 s) until the simulator logged the event line.
bool EventLogged(const TermSim& sim, const std::string& event) {
  for (int waited = 0; waited < 5000; waited += 10) {
    if (Contains(sim.Events(), event)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Every fault kind at one step of a short conversation: greeting (step 0),
// USER (1), PASS (2), GETTIME (3).  Checked: the faulted answer's bytes and
// loosely how they arrived, that the log names the fault and its step, and
// what happens to the next command (answered, read but never answered, or
// the connection is gone).
TEST(TermSim, StepFaultsShapeTheAnswerAtTheirStep) {
  enum class Then { kGoesOn, kSilent, kClosed };
  const std::string logged_in = "230 Logged in\r\n";
  struct Case {
    std::string fault;  // --fault value
    int step;
    std::string bytes;  // the faulted answer as received
    size_t min_reads;   // receives it took at least
    size_t first_read;  // size of the first receive (0: not checked)
    int min_spread_ms;  // the pauses in between take at least this long
    Then then;
    std::string gettime;  // code of the answer to GETTIME when it goes on
  } cases[] = {
      {"2:silence", 2, "", 0, 0, 0, Then::kSilent, ""},
      {"2:close", 2, "", 0, 0, 0, Then::kClosed, ""},
      {"0:close:2", 0, "20", 1, 0, 0, Then::kClosed, ""},
      {"2:close:3", 2, "230", 1, 0, 0, Then::kClosed, ""},
      // The password is not checked: still not logged in.
      {"2:code:530", 2, "530 simulated\r\n", 1, 0, 0, Then::kGoesOn, "530"},
      {"2:drip:20", 2, logged_in, 5, 0, 200, Then::kGoesOn, "200"},
      {"2:split", 2, logged_in, 2, 3, 150, Then::kGoesOn, "200"},
      {"0:split:5", 0, "200 Kelvara terminal simulator ready\r\n", 2, 5, 150, Then::kGoesOn, "200"},
      {"2:oversize", 2, "230 " + std::string(1048575, 'X') + "\r\n", 1, 0, 0, Then::kGoesOn, "200"},
      {"1:oversize:10", 1, "331 XXXXXXXXX\r\n", 1, 0, 0, Then::kGoesOn, "200"},
      {"USER:controls", 1, "331" + std::string("\0\x01\x7f", 3) + " Password required\r\n", 1, 0, 0,
       Then::kGoesOn, "200"},
      {"2:noeol", 2, "230 Logged in", 1, 0, 0, Then::kSilent, ""},
  };
  const std::string commands[] = {"", kUser, kPass, "GETTIME"};
  const std::string normal_codes[] = {"200", "331", "230"};
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TermSim sim(Address(Block::kTermSim, n++), {"--fault", c.fault});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    for (int step = 0; step < c.step; ++step) {
      if (step > 0) client.Send(commands[step] + "\r\n");
      EXPECT_EQ(Code(client.ReadLine()), normal_codes[step]);
    }
    if (c.step > 0) client.Send(commands[c.step] + "\r\n");
    Arrival a = client.ReadArrival(1000);
    EXPECT_TRUE(a.Bytes() == c.bytes) << Shown(a.Bytes()) << " (" << a.Bytes().size() << " bytes)";
    EXPECT_GE(a.reads.size(), c.min_reads);
    if (c.first_read > 0 && !a.reads.empty()) {
      EXPECT_EQ(a.reads[0].size(), c.first_read);
    }
    EXPECT_GE(a.spread, std::chrono::milliseconds(c.min_spread_ms));
    EXPECT_EQ(a.closed, c.then == Then::kClosed);
    std::string label = c.fault.substr(c.fault.find(':') + 1);
    EXPECT_TRUE(EventLogged(sim, "fault " + std::to_string(c.step) + " " + label));

    switch (c.then) {
      case Then::kClosed:
        EXPECT_TRUE(EventLogged(sim, "close 1: fault at step " + std::to_string(c.step)));
        break;
      case Then::kSilent:
        // Read and logged, never answered; the connection stays open.
        client.Send("GETTIME\r\n");
        EXPECT_EQ(client.ReadSome(300), "");
        EXPECT_FALSE(client.ClosedWithin(100));
        EXPECT_TRUE(EventLogged(sim, "no answer"));
        EXPECT_EQ(sim.Commands().back(), "GETTIME");
        break;
      case Then::kGoesOn:
        for (int step = c.step + 1; step < 3; ++step)
          EXPECT_EQ(Code(client.Command(commands[step])), normal_codes[step]);
        EXPECT_EQ(Code(client.Command("GETTIME")), c.gettime);
        break;
    }
  }
}

// A fault addressed by a command prefix fires at the first matching command
// of each connection, a numbered one at its step of each connection, and the
// shaping faults shape every answer of a report.
TEST(TermSim, StepFaultsRepeatOnEachConnectionAndShapeEveryReportAnswer) {
  TermSim sim(Address(Block::kTermSim, 40), {"--fault", "QRYACTIVE:split:4", "--fault", "5:close"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    ASSERT_TRUE(client.Login());
    client.Send("QRYACTIVE\r\n");  // step 3
    std::vector<Arrival> report;
    for (int i = 0; i < 3; ++i) report.push_back(client.ReadArrival(1000));
    for (const Arrival& a : report) {
      ASSERT_GE(a.reads.size(), 2u) << a.Bytes();
      EXPECT_EQ(a.reads[0].size(), 4u) << a.Bytes();
    }
    EXPECT_EQ(report[0].Bytes().substr(0, 11), "120 \"Typ=0\"");
    EXPECT_EQ(report[2].Bytes(), "200 END\r\n");
    // The second report on the connection comes as usual.
    client.Send("QRYACTIVE\r\n");  // step 4
    Arrival first = client.ReadArrival(1000);
    EXPECT_EQ(first.reads.size(), 1u);
    EXPECT_EQ(ReadReport(client, 10).back(), "200 END");
    EXPECT_EQ(client.Command("GETTIME"), kClosed);  // step 5
  }
  EXPECT_EQ(sim.Connections(2), 2);
  std::vector<std::string> events = sim.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "fault 3 split:4"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "fault 5 close"), 2);
  EXPECT_TRUE(Contains(events, "close 2: fault at step 5"));
}

// endless: the answer's code and a blank, then filler piece after piece and
// never a line end, for as long as the peer listens; the peer's close ends
// the line and the connection.
TEST(TermSim, EndlessLineGoesOnUntilThePeerCloses) {
  TermSim sim(Address(Block::kTermSim, 45), {"--fault", "2:endless:10"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  std::string received;
  {
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    EXPECT_EQ(Code(client.ReadLine()), "200");
    EXPECT_EQ(Code(client.Command(kUser)), "331");
    client.Send(std::string(kPass) + "\r\n");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) received += client.ReadSome(100);
  }
  ASSERT_GE(received.size(), 4 + 5 * 64u) << received.size();
  EXPECT_EQ(received.substr(0, 4), "230 ");
  EXPECT_EQ(received.find_first_not_of('X', 4), std::string::npos) << Shown(received);
  EXPECT_TRUE(EventLogged(sim, "fault 2 endless:10"));
  EXPECT_TRUE(EventLogged(sim, "close 1: closed"));
  const std::vector<std::string> events = sim.Events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
    return e.starts_with("endless line: ") && e.ends_with(" bytes sent");
  }));
}

TEST(TermSim, StepFaultSpellingsAreChecked) {
  const std::vector<std::vector<std::string>> bad = {
      {"3"}, {":close"}, {"3:"}, {"3:hush"}, {"3:code"}, {"3:code:53"}, {"3:silence:1"},
      {"3:noeol:x"}, {"3:endless:0"}, {"3:endless:x"}, {"3:drip:0"}, {"3:split:x"}, {"3:oversize:0"}, {"3:close:-1"},
      {"3:close", "3:drip"}, {"PASS:close", "PASS:drip"},
  };
  for (const auto& faults : bad) {
    std::vector<std::string> args{KELVARA_TERMSIM_BIN, "--listen", Address(Block::kTermSim, 41), "--state",
                                  "/nonexistent/state"};
    for (const std::string& f : faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
    ProcessResult r = RunProcess(args, "");
    EXPECT_EQ(r.exit_status, 2) << faults.back();
    EXPECT_NE(r.err.find("kelvara-termsim: --fault " + faults.back() + ":"), std::string::npos)
        << r.err;
  }
}

TEST(TermSim, LifecycleAndCommandLine) {
  {  // exits by itself after the given number of connections
    TermSim sim(Address(Block::kTermSim, 16), {"--max-connections", "2"});
    ASSERT_TRUE(sim.Start()) << sim.Output();
    for (int i = 0; i < 2; ++i) {
      Client client;
      ASSERT_TRUE(client.Connect(sim.address()));
      client.ReadLine();
    }
    EXPECT_EQ(sim.WaitExit(5000), 0);
    EXPECT_FALSE(sim.Exists("listening"));
  }
  {  // SIGTERM ends it cleanly in the middle of a connection
    TermSim sim(Address(Block::kTermSim, 17));
    ASSERT_TRUE(sim.Start()) << sim.Output();
    Client client;
    ASSERT_TRUE(client.Connect(sim.address()));
    client.ReadLine();
    EXPECT_EQ(Code(client.Command(kUser)), "331");
    EXPECT_EQ(sim.Stop(), 0);
    std::vector<std::string> events = sim.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "close 1: stopped");
    // The address is free again at once.
    ASSERT_TRUE(sim.Start()) << sim.Output();
  }
  {  // the address is taken: start fails with a message
    TermSim first(Address(Block::kTermSim, 18));
    ASSERT_TRUE(first.Start());
    TermSim second(Address(Block::kTermSim, 18));
    EXPECT_FALSE(second.Start());
    EXPECT_NE(second.Output().find("cannot listen on " + Address(Block::kTermSim, 18) + ":5010"), std::string::npos);
  }
  ProcessResult help = RunProcess({KELVARA_TERMSIM_BIN, "--help"}, "");
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--close-during-transfer"), std::string::npos);
  ProcessResult bad = RunProcess({KELVARA_TERMSIM_BIN, "--listen", "localhost", "--state", "/tmp/x"}, "");
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("dotted IPv4"), std::string::npos);
}

}  // namespace
}  // namespace kelvara::testing
