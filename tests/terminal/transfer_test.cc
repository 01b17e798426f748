// The file transfer's read-error path, on a real simulator.
#include "terminal/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "db/db_context.h"
#include "db/status_row.h"
#include "support/addresses.h"
#include "support/site.h"
#include "support/termsim.h"

namespace kelvara {
namespace {

using testing::Address;
using testing::Block;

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
  testing::TermSim sim(Address(Block::kTransfer, 1));
  ASSERT_TRUE(sim.Start());
  Output out(env);
  out.SetLogPaths(site.Path("log.txt"), site.Path("log.bak"));
  DbContext db;  // not connected: progress writes are refused
  std::string terminal = Address(Block::kTransfer, 1);
  StatusRow row(db, out, terminal);
  int error = 0;
  std::unique_ptr<SocketChannel> channel = SocketChannel::Create(&error);
  ASSERT_EQ(channel->SetAddress(Address(Block::kTransfer, 1)), 0);
  ASSERT_EQ(channel->SetPort(5010), 0);
  ASSERT_EQ(channel->SetTimeout(5), 0);
  ASSERT_EQ(channel->Connect(), 0);
  Upload upload;
  upload.Transferpfad = site.Path("source.bin");
  // A failed transfer hands back no CRC for the download end to carry.
  EXPECT_EQ(TransferFile(upload, channel.get(), out, row).result, 99);
  EXPECT_EQ(site.ReadFile("log.txt"), "   Lesefehler in Quelldatei : " + upload.Transferpfad + "\n");

  upload.Transferpfad = site.Path("missing.bin");
  EXPECT_EQ(TransferFile(upload, channel.get(), out, row).result, 99);
  EXPECT_TRUE(site.ReadFile("log.txt").ends_with("Quelldatei auf Server nicht gefunden\n"));
}

}  // namespace
}  // namespace kelvara
