// The socket channel on loopback against the simulator (its address checks
// and failed connects: socket_channel_address_test.cc).
#include "terminal/socket_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/addresses.h"
#include "support/termsim.h"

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

TEST(SocketChannelTest, ReceiveMinimumAndTimeOut) {
  testing::TermSim sim(Address(Block::kSocketChannel, 2), {"--answer", "USER=ab", "--answer", "PASS=c\\r\\n"});
  ASSERT_TRUE(sim.Start()) << sim.Output();
  auto ch = NewChannel();
  ASSERT_EQ(ch->SetAddress(Address(Block::kSocketChannel, 2)), 0);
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
  testing::TermSim sim(Address(Block::kSocketChannel, 3), {"--close-after", "1"});
  ASSERT_TRUE(sim.Start());
  auto ch = NewChannel();
  ASSERT_EQ(ch->SetAddress(Address(Block::kSocketChannel, 3)), 0);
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

}  // namespace
}  // namespace kelvara
