// The socket channel on loopback, and the transfer's read-error path.
#include "terminal/socket_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "run/run_context.h"
#include "support/site.h"
#include "support/termsim.h"
#include "terminal/transfer.h"

namespace kelvara {
namespace {

std::unique_ptr<SocketChannel> NewChannel() {
  int error = 0;
  auto ch = SocketChannel::Create(&error);
  EXPECT_TRUE(ch);
  return ch;
}

TEST(SocketChannelTest, AddressChecks) {
  auto ch = NewChannel();
  EXPECT_EQ(ch->SetAddress("127.0.0.1"), 0);
  EXPECT_EQ(ch->SetAddress("127.000.000.001"), 0);  // 15 characters
  EXPECT_EQ(ch->SetAddress("127.0000.000.001"), kWsaEinval);  // 16: not even converted
  EXPECT_EQ(ch->Address(), 0x0100007Fu);
  EXPECT_EQ(ch->SetAddress("terminal"), kWsaEinval);
  EXPECT_EQ(ch->Address(), 0xFFFFFFFFu);  // the conversion's failure value stays
  EXPECT_EQ(ch->SetAddress("255.255.255.255"), kWsaEinval);
  EXPECT_EQ(ch->SetAddress("0.0.0.0"), kWsaEinval);
  EXPECT_EQ(ch->LastError(), kWsaEinval);
  EXPECT_EQ(ch->ResolveHost("127.0.0.9"), 0);  // replaces the failed address
  EXPECT_EQ(ch->Address(), 0x0900007Fu);
  EXPECT_EQ(ch->ResolveHost(std::string(256, 'a')), kWsaEinval);
  EXPECT_EQ(ch->ResolveHost("bad'name"), 11001);
  EXPECT_EQ(ch->LastError(), 11001);
}

TEST(SocketChannelTest, ConnectFailures) {
  auto ch = NewChannel();
  ASSERT_EQ(ch->SetPort(5010), 0);
  ASSERT_EQ(ch->SetTimeout(5), 0);
  EXPECT_EQ(ch->Connect(), kWsaEaddrnotavail);  // no address set
  EXPECT_FALSE(ch->IsOpen());
  ASSERT_EQ(ch->SetAddress("127.0.5.1"), 0);  // nothing listens: refused at once
  EXPECT_EQ(ch->Connect(), kWsaEconnaborted);
  EXPECT_FALSE(ch->IsOpen());
  char buf[8];
  EXPECT_EQ(ch->Receive(buf, 8, 3), -1);
  EXPECT_EQ(ch->LastError(), kWsaEinval);
  EXPECT_EQ(ch->Send("x", 1, true), -1);
  EXPECT_EQ(ch->Close(), 0);
}

TEST(SocketChannelTest, ReceiveMinimumAndTimeOut) {
  testing::TermSim sim("127.0.5.2", {"--answer", "USER=ab", "--answer", "PASS=c\\r\\n"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  auto ch = NewChannel();
  ASSERT_EQ(ch->SetAddress("127.0.5.2"), 0);
  ASSERT_EQ(ch->SetPort(5010), 0);
  ASSERT_EQ(ch->SetTimeout(1), 0);
  ASSERT_EQ(ch->Connect(), 0);
  EXPECT_EQ(ch->LastError(), kWsaEwouldblock);  // left by the non-blocking connect
  char buf[2001];
  int n = ch->Receive(buf, 2000, 3);
  ASSERT_GE(n, 3);
  EXPECT_EQ(std::string(buf, 3), "200");
  ASSERT_EQ(ch->Send("USER x\r\n", 8, true), 8);
  // Two bytes before the deadline: the result is 0, the socket stays open.
  EXPECT_EQ(ch->Receive(buf, 2000, 3), 0);
  EXPECT_TRUE(ch->IsOpen());
  ASSERT_EQ(ch->Send("PASS y\r\n", 8, true), 8);
  // Three bytes: the minimum is reached.
  EXPECT_EQ(ch->Receive(buf, 2000, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "c\r\n");
}

TEST(SocketChannelTest, PeerCloseEndsTheReceiveAtOnce) {
  testing::TermSim sim("127.0.5.3", {"--close-after", "1"});
  ASSERT_TRUE(sim.Start());
  auto ch = NewChannel();
  ASSERT_EQ(ch->SetAddress("127.0.5.3"), 0);
  ASSERT_EQ(ch->SetPort(5010), 0);
  ASSERT_EQ(ch->SetTimeout(20), 0);
  ASSERT_EQ(ch->Connect(), 0);
  char buf[2001];
  ASSERT_GE(ch->Receive(buf, 2000, 3), 3);
  ASSERT_EQ(ch->Send("USER x\r\n", 8, true), 8);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ch->Receive(buf, 2000, 3), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The real file, read through a stream that fails with an I/O error once
// `good` bytes have been read.
class ReadErrorEnv : public EnvWrapper {
 public:
  ReadErrorEnv(std::string victim, long good)
      : EnvWrapper(Env::Default()), victim_(std::move(victim)), good_(good) {}

  File OpenFile(std::string_view path, const char* mode) override {
    File real = target().OpenFile(path, mode);
    if (!real || path != victim_) return real;
    auto* cookie = new Cookie{std::move(real), good_};
    cookie_io_functions_t io{};
    io.read = [](void* c, char* buf, size_t size) -> ssize_t {
      auto* k = static_cast<Cookie*>(c);
      long pos = std::ftell(k->file.get());
      if (pos >= k->good) {
        errno = EIO;
        return -1;
      }
      size_t want = std::min(size, static_cast<size_t>(k->good - pos));
      return static_cast<ssize_t>(std::fread(buf, 1, want, k->file.get()));
    };
    io.seek = [](void* c, off64_t* offset, int whence) -> int {
      auto* k = static_cast<Cookie*>(c);
      if (fseeko(k->file.get(), *offset, whence) != 0) return -1;
      *offset = ftello(k->file.get());
      return 0;
    };
    io.close = [](void* c) -> int {
      delete static_cast<Cookie*>(c);
      return 0;
    };
    return File(fopencookie(cookie, mode, io));
  }

 private:
  struct Cookie {
    File file;
    long good;
  };
  std::string victim_;
  long good_;
};

TEST(TransferFileTest, ReadErrorFailsTheTransfer) {
  // A read error in the middle of the file: the transfer must not pass the
  // short file off as complete.
  testing::TestSite site;
  site.WriteFile("source.bin", std::string(3000, 'x'));
  ReadErrorEnv env(site.Path("source.bin"), 1000);
  testing::TermSim sim("127.0.5.4");
  ASSERT_TRUE(sim.Start());
  Output out(Env::Default());
  out.SetLogPaths(site.Path("log.txt"), site.Path("log.bak"));
  DbContext db;  // not connected: progress writes are refused
  std::string terminal = "127.0.5.4";
  StatusRow row(db, out, terminal);
  Session ctx(out, row, env);
  int error = 0;
  ctx.Kanal = SocketChannel::Create(&error);
  ASSERT_EQ(ctx.Kanal->SetAddress("127.0.5.4"), 0);
  ASSERT_EQ(ctx.Kanal->SetPort(5010), 0);
  ASSERT_EQ(ctx.Kanal->SetTimeout(5), 0);
  ASSERT_EQ(ctx.Kanal->Connect(), 0);
  ctx.Befehlsliste.Append("200DOWNLOADPGM BEGIN \"source.bin\" 3000 /C:");
  ctx.Befehlsliste.Append("250DOWNLOADPGM END ");
  ctx.Transferpfad = site.Path("source.bin");
  EXPECT_EQ(TransferFile(ctx), 99);
  EXPECT_EQ(ctx.Befehlsliste[1], "250DOWNLOADPGM END ");  // no CRC appended
  EXPECT_EQ(site.ReadFile("log.txt"), "   Lesefehler in Quelldatei : " + ctx.Transferpfad + "\n");

  ctx.Transferpfad = site.Path("missing.bin");
  EXPECT_EQ(TransferFile(ctx), 99);
  EXPECT_TRUE(site.ReadFile("log.txt").ends_with("Quelldatei auf Server nicht gefunden\n"));
}

}  // namespace
}  // namespace kelvara
