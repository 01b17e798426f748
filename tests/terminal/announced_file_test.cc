// What is announced is what is sent: the file of a download is opened once,
// its size and checksum come from that open file, and exactly that many
// bytes go to the terminal.  A file that grows, shrinks, or is no regular
// file at all ends the download at once or with 99.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "run/run_context.h"
#include "support/addresses.h"
#include "support/e2e.h"
#include "terminal/exchange.h"
#include "terminal/transfer.h"

namespace kelvara {
namespace {

using testing::Address;
using testing::Block;

using testing::Contains;
using testing::CrcHex;
using testing::E2E;
using testing::Login;
using testing::ProcessResult;
using testing::Strings;
using testing::TermSim;
using testing::TestSite;
using testing::With;

using testing::PatternBytes;

// A session on a real simulator, with its log in the site.
struct Download {
  explicit Download(const std::string& address) : sim(address), row(db, out, terminal) {
    terminal = address;
    out.SetLogPaths(site.Path("log.txt"), site.Path("log.bak"));
  }

  // Announces `path`, lets `between` change the file, then runs the
  // conversation: login, download start and end.
  int Run(const std::string& path, const std::function<void()>& between) {
    EXPECT_TRUE(sim.Start()) << sim.Output();
    int error = 0;
    std::unique_ptr<SocketChannel>& channel = s.talk.Kanal;
    channel = SocketChannel::Create(&error);
    EXPECT_EQ(channel->SetAddress(terminal), 0);
    EXPECT_EQ(channel->SetPort(5010), 0);
    EXPECT_EQ(channel->SetTimeout(5), 0);
    EXPECT_EQ(channel->Connect(), 0);
    s.upload.Transferpfad = path;
    Announcement a = AnnounceTransfer(s.upload, s.env, path);
    announced_size = a.size;
    between();
    AppendLogin(s.talk);
    s.talk.AddDownloadStart("DOWNLOADPGM BEGIN \"f.bin\" " + a.size + " /C:" + a.checksum);
    s.talk.Add(250, "DOWNLOADPGM END ", FollowUp::kDownloadEnd);
    int result = ExchangeCommands(s);
    CloseChannel(s);
    return result;
  }

  std::string Log() const { return site.ReadFile("log.txt"); }

  TestSite site;
  TermSim sim;
  std::string terminal;
  Output out{Env::Default()};
  DbContext db;  // not connected: status writes are refused
  StatusRow row;
  Session s{out, row, Env::Default()};
  std::string announced_size;
};

TEST(AnnouncedFileTest, BytesAppendedAfterTheAnnouncementAreNotSent) {
  Download d(Address(Block::kAnnouncedFile, 1));
  const std::string original = PatternBytes(3000);
  d.site.WriteFile("f.bin", original);
  int result =
      d.Run(d.site.Path("f.bin"), [&] { d.site.WriteFile("f.bin", original + PatternBytes(5000)); });
  EXPECT_EQ(result, 0) << d.Log() << d.sim.Log();
  EXPECT_EQ(d.announced_size, "3000");
  // The terminal checked size, CRC and checksum, and kept the 3000 bytes.
  EXPECT_EQ(d.sim.Received("pgm", "f.bin"), original);
  EXPECT_EQ(d.sim.Commands().back(), "DOWNLOADPGM END " + CrcHex(original));
}

// A file opened ahead with its checksum under way, then another announced
// instead: the first one's reading ends before its file closes, and the
// announcement is the other file's.  (Without a terminal: nothing is sent.)
TEST(AnnouncedFileTest, AnotherFileThanThePreparedOneIsAnnouncedOnItsOwn) {
  TestSite site;
  site.WriteFile("big.bin", PatternBytes(8 << 20));
  site.WriteFile("Small.bin", "abc");
  Output out{Env::Default()};
  DbContext db;
  std::string terminal = "127.0.0.1";
  StatusRow row(db, out, terminal);
  Session s{out, row, Env::Default()};
  PrepareTransfer(s.upload, s.env, site.Path("big.bin"));
  s.upload.Transferpfad = site.Path("Small.bin");
  Announcement a = AnnounceTransfer(s.upload, s.env, s.upload.Transferpfad);
  EXPECT_EQ(a.size, "3");
  EXPECT_EQ(a.checksum, testing::Md5Hex("small.binabc"));
  EXPECT_FALSE(a.pending);
  // Prepared for the name it is announced under, it waits when asked to.
  PrepareTransfer(s.upload, s.env, site.Path("big.bin"));
  s.upload.Transferpfad = site.Path("big.bin");
  Announcement later = AnnounceTransferLater(s.upload, s.env, s.upload.Transferpfad);
  EXPECT_TRUE(later.pending);
  EXPECT_EQ(later.checksum, "");
  EXPECT_EQ(CompleteAnnouncement(s.upload), testing::Md5Hex("big.bin" + PatternBytes(8 << 20)));
}

TEST(AnnouncedFileTest, AFileThatShrankFailsWith99AndNothingMoreIsSent) {
  struct Case {
    size_t left;     // bytes the file still holds when it is sent
    size_t arrived;  // what the terminal received before the failure
  } cases[] = {{1000, 512}, {0, 0}};
  int n = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    Download d(Address(Block::kAnnouncedFile, n++));
    d.site.WriteFile("f.bin", PatternBytes(3000));
    const std::string path = d.site.Path("f.bin");
    int result = d.Run(path, [&] { ASSERT_EQ(truncate(path.c_str(), c.left), 0); });
    EXPECT_EQ(result, 99);
    EXPECT_EQ(d.s.talk.stopped, 99);
    EXPECT_TRUE(d.Log().ends_with("   Lesefehler in Quelldatei : " + path +
                                  "\n   Fehler beim Download : 99\n"))
        << d.Log();
    EXPECT_EQ(d.sim.Commands(), With(Login(), {"DOWNLOADPGM BEGIN \"f.bin\" 3000 /C:" +
                                               testing::Checksum("f.bin", PatternBytes(3000))}));
    d.sim.Connections(1);
    EXPECT_TRUE(Contains(d.sim.Log(), "[data " + std::to_string(c.arrived) + " of 3000 bytes"))
        << d.sim.Log();
    EXPECT_FALSE(d.sim.Exists("pgm/f.bin"));
  }
}

TEST(AnnouncedFileTest, NoRegularFileIsAnnouncedNorSent) {
  struct Case {
    const char* label;
    std::string path;  // relative to the site, or absolute
  } cases[] = {{"FIFO", "pipe"}, {"device", "/dev/zero"}, {"directory", "zusatzmodule"}};
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Download d(Address(Block::kAnnouncedFile, n++));
    ASSERT_EQ(mkfifo(d.site.Path("pipe").c_str(), 0600), 0);
    const std::string path = c.path.starts_with("/") ? c.path : d.site.Path(c.path);
    // Announced as a file that cannot be opened; the terminal refuses the
    // start with its size "-1", and nothing follows.
    int result = d.Run(path, [] {});
    EXPECT_EQ(d.announced_size, "-1");
    EXPECT_EQ(result, 501) << d.Log();
    EXPECT_EQ(d.sim.Commands(), With(Login(), {"DOWNLOADPGM BEGIN \"f.bin\" -1 /C:"}));
    // Sent without an announcement, it is a file that cannot be opened.
    d.s.upload.Transferpfad = path;
    EXPECT_EQ(TransferFile(d.s.upload, d.s.talk.Kanal.get(), d.out, d.row).result, 99);
    EXPECT_TRUE(d.Log().ends_with("Quelldatei auf Server nicht gefunden\n")) << d.Log();
  }
}

// Through the program: a source, or a settings file, that is no regular file
// ends the run at once.
TEST(AnnouncedFileTest, RunsWithSpecialFilesEndAtOnce) {
  {
    struct Case {
      const char* quelle;
      const char* reason;
    } cases[] = {{"..\\..\\pipe", "Invalid argument"}, {"/dev/zero", "Invalid argument"}};
    int n = 20;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.quelle);
      E2E e(Address(Block::kAnnouncedFile, n++));
      ASSERT_EQ(mkfifo(e.site.Path("pipe").c_str(), 0600), 0);
      ASSERT_TRUE(e.Start());
      ProcessResult r = e.Run("1", "", c.quelle);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, std::string("Quelldatei ") + c.quelle + " nicht gefunden!!");
      EXPECT_EQ(r.err, std::string("FileSizeBin Error: ") + c.reason + "\n");
      EXPECT_EQ(e.sim.Connections(0), 0);
    }
  }
  // The time-zone file as a FIFO: no entry, the host's local time is sent.
  E2E e(Address(Block::kAnnouncedFile, 30));
  ASSERT_EQ(mkfifo(e.site.Path("bin/work/termTimeZone.txt").c_str(), 0600), 0);
  ASSERT_TRUE(e.Start());
  ProcessResult r = e.Run("20", "*NOW");
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  Strings commands = e.sim.Commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_TRUE(commands[2].starts_with("SETTIME ")) << commands[2];
}

// The file goes out in large sends, but what can be seen is still counted in
// 512-byte blocks: the debug console's byte counts (one at every 5 % step,
// the total at the end, twice when the size is a multiple of a block, as a
// last empty block follows) and the bytes the terminal keeps.
TEST(AnnouncedFileTest, DebugCountsFollowTheBlocksWhateverTheSendSize) {
  // The counts as a block-by-block transfer prints them.
  auto expected = [](int64_t total) {
    std::string text = "Von " + std::to_string(total) + " Bytes uebertragen:\n";
    const int64_t step = total / 20;
    int64_t sent = 0, reported = 0;
    for (;;) {
      int64_t block = std::min<int64_t>(512, total - sent);
      sent += block;
      if (sent - reported > step) {
        text += std::to_string(sent) + " ";
        reported = sent;
      }
      if (sent == total) text += std::to_string(sent) + "\n\n";
      if (block != 512) return text;
    }
  };
  int n = 30;
  for (int64_t size : {0, 1, 511, 512, 1536, 65536, 65537, 300000}) {
    SCOPED_TRACE(size);
    Download d(Address(Block::kAnnouncedFile, n++));
    d.out.set_debug(true);
    const std::string bytes = PatternBytes(static_cast<size_t>(size));
    d.site.WriteFile("f.bin", bytes);
    ::testing::internal::CaptureStdout();
    int result = d.Run(d.site.Path("f.bin"), [] {});
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << d.sim.Log();
    size_t from = console.find("Von ");
    ASSERT_NE(from, std::string::npos) << console;
    std::string want = expected(size);
    EXPECT_EQ(console.substr(from, want.size()), want);
    EXPECT_EQ(d.sim.Received("pgm", "f.bin"), bytes);
  }
}

}  // namespace
}  // namespace kelvara
