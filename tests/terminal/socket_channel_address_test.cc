// The socket channel without a terminal: how an address is read, and the
// connects that fail (the exchanges with the simulator:
// socket_channel_test.cc).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/addresses.h"
#include "terminal/socket_channel.h"

namespace kelvara {
namespace {

using testing::Address;
using testing::Block;

std::unique_ptr<SocketChannel> NewChannel() {
  int error = 0;
  auto ch = SocketChannel::Create(&error);
  EXPECT_TRUE(ch);
  return ch;
}

// The dotted texts here test how an address is read; nothing connects to
// them.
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
  ASSERT_EQ(ch->SetAddress(Address(Block::kSocketChannelAddress, 1)), 0);  // nothing listens: refused at once
  EXPECT_EQ(ch->Connect(), kWsaEconnaborted);
  EXPECT_FALSE(ch->IsOpen());
  char buf[8];
  EXPECT_EQ(ch->Receive(buf, 8, 3), -1);
  EXPECT_EQ(ch->LastError(), kWsaEinval);
  EXPECT_EQ(ch->Send("x", 1, true), -1);
  EXPECT_EQ(ch->Close(), 0);
}

}  // namespace
}  // namespace kelvara
