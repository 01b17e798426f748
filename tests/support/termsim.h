// Runs kelvara-termsim, the terminal simulator, for a test.
//
//   TermSim sim("127.0.2.7", {"--code", "PASS=530"});
//   ASSERT_TRUE(sim.Start()) << sim.Output();
//   ... run the program against 127.0.2.7 ...
//   EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"USER Supervisor", ...}));
//
// Every TermSim has its own fresh state directory (removed by the destructor
// unless KELVARA_KEEP_SITES is set); the destructor stops the simulator.
// Files can be put into the state before Start(), for example a module the
// terminal already holds: PutFile("exc/Feiertage.exc", "...").
#ifndef KELVARA_TESTS_SUPPORT_TERMSIM_H_
#define KELVARA_TESTS_SUPPORT_TERMSIM_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/server_process.h"

namespace kelvara::testing {

class TermSim {
 public:
  // `options` are further simulator options (faults, clock, report).
  explicit TermSim(std::string address, std::vector<std::string> options = {}, int port = 5010);
  TermSim(const TermSim&) = delete;
  TermSim& operator=(const TermSim&) = delete;

  // Starts the simulator and waits (up to 5 s) until it listens.  False when
  // it did not come up; Output() then tells why.
  bool Start();
  // SIGTERM, then waits for the exit (SIGKILL after 5 s).  Harmless when not
  // running.  Returns the exit status (-1 when killed or never started).
  int Stop();
  // Waits up to `timeout_ms` for the simulator to exit by itself (for
  // --max-connections); returns its exit status, or -2 if still running.
  int WaitExit(int timeout_ms);
  bool Running() const { return server_.Running(); }
  // Sends a signal to the running simulator (SIGSTOP and SIGCONT hold it
  // still and let it go on, for tests that need the peer to stop reading).
  void Signal(int signal) const { server_.Signal(signal); }

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  const std::string& state_dir() const { return server_.dir(); }
  std::string Path(const std::string& relative) const { return server_.Path(relative); }

  void PutFile(const std::string& relative, const std::string& content) const;
  // Empty when missing.
  std::string ReadFile(const std::string& relative) const { return server_.ReadFile(relative); }
  bool Exists(const std::string& relative) const;
  // A received file: kind "pgm", "exc" or "prf".
  std::string Received(const std::string& kind, const std::string& name) const {
    return ReadFile(kind + "/" + name);
  }

  // The simulator's own standard output and error.
  std::string Output() const { return ReadFile("termsim.out"); }
  // The conversation log: "> command", "< answer" and "[event]" lines.
  std::string Log() const { return ReadFile("conversation.log"); }
  // The command lines received, in order over all connections, as received
  // without their CR LF (a lone CR or LF inside a line appears as \r or \n).
  std::vector<std::string> Commands() const;
  // The answers sent (greetings included), without their CR LF; control
  // bytes appear escaped (\r, \n, \0, \xHH).
  std::vector<std::string> Answers() const;
  // The "[...]" event lines (connection open/close, data, stored files, ...),
  // without the brackets.
  std::vector<std::string> Events() const;
  // Connections accepted so far.  The simulator may accept a connection a
  // moment after the program has already ended (a program that connects and
  // sends nothing), so this waits (up to 5 s) until at least `at_least`
  // connections were accepted and every accepted one has ended.
  int Connections(int at_least = 0) const;

 private:
  std::string address_;
  std::vector<std::string> options_;
  int port_;
  ServerProcess server_{"termsim"};
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TERMSIM_H_
