// The wire's cost of a download, for comparison with the real program: logs
// in to the terminal (simulator) and pushes a file in 512-byte blocks with
// the same wait-for-writable after each send, without checksum, CRC or
// status writes.  Prints the elapsed seconds of the transfer conversation.
//
//   minimal_sender HOST FILE CHECKSUM
#include <chrono>
#include <cstdio>
#include <string>

#include "terminal/socket_channel.h"
#include "terminal/counterpart.h"

using namespace kelvara;

namespace {

bool Expect(SocketChannel& ch, const char* code) {
  char buf[2001];
  int n = ch.Receive(buf, 2000, 3);
  if (n < 3) return false;
  return std::string(buf, 3) == code;
}

bool SendLine(SocketChannel& ch, const std::string& line) {
  std::string wire = line + "\r\n";
  return ch.Send(wire.data(), static_cast<int>(wire.size()), true) == static_cast<int>(wire.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: minimal_sender HOST FILE CHECKSUM\n");
    return 2;
  }
  std::string file = argv[2];
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 2;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::string name = file.substr(file.find_last_of('/') + 1);

  auto start = std::chrono::steady_clock::now();
  int error = 0;
  auto ch = SocketChannel::Create(&error);
  if (!ch || ch->ResolveHost(argv[1]) != 0) return 3;
  if (ch->SetPort(5010) != 0 || ch->SetTimeout(30) != 0) return 3;
  if (ch->Connect() != 0) return 3;
  if (!Expect(*ch, "200")) return 4;
  if (!SendLine(*ch, std::string("USER ") + kSupervisorUser) || !Expect(*ch, "331")) return 4;
  if (!SendLine(*ch, std::string("PASS ") + kSupervisorPassword) || !Expect(*ch, "230")) return 4;
  if (!SendLine(*ch, "DOWNLOADPGM BEGIN \"" + name + "\" " + std::to_string(size) + " /C:" + argv[3]) ||
      !Expect(*ch, "200"))
    return 4;
  char block[512];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, f);
    if (ch->Send(block, static_cast<int>(n), true) == -1) return 5;
    if (n != sizeof block) break;
  }
  std::fclose(f);
  // The simulator checks the CRC; the wire's cost does not include computing
  // it, so the answer to a CRC of 0 is read but not judged.
  SendLine(*ch, "DOWNLOADPGM END 0");
  char buf[2001];
  (void)ch->Receive(buf, 2000, 3);  // read, not judged (see above)
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return 0;
}
