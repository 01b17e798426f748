/*
 * Runs the terminal simulator as a child process through a ServerProcess. Start builds the command
 * line from the address, the port, the state directory and the extra options, and treats the
 * "listening" file in the state directory as the sign that the simulator is ready. Commands,
 * Answers and Events each split the conversation log by its line prefix. Connections polls those
 * event lines until the opens and closes balance.
 */
#include "support/termsim.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvara::testing {

namespace fs = std::filesystem;

TermSim::TermSim(std::string address, std::vector<std::string> options, int port)
    : address_(std::move(address)), options_(std::move(options)), port_(port) {}

bool TermSim::Start() {
  // A second Start on a running simulator returns true and starts no new process.
  if (server_.Running()) return true;
  std::error_code ec;
  // A stale "listening" file from an earlier run would pass the readiness check before this run's
  // simulator has come up, so it is removed first; the error code absorbs a missing file.
  fs::remove(Path("listening"), ec);
  std::vector<std::string> args{KELVARA_TERMSIM_BIN, "--listen", address_,
                                "--port", std::to_string(port_), "--state", server_.dir()};
  // The extra options follow the fixed ones on the command line.
  args.insert(args.end(), options_.begin(), options_.end());
  return server_.Start(args, "termsim.out", [this] { return Exists("listening"); });
}

int TermSim::Stop() { return server_.Stop(); }

int TermSim::WaitExit(int timeout_ms) { return server_.WaitExit(timeout_ms); }

void TermSim::PutFile(const std::string& relative, const std::string& content) const {
  fs::path p = Path(relative);
  fs::create_directories(p.parent_path());
  // trunc replaces any earlier content. Binary mode writes the bytes unchanged.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool TermSim::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

std::vector<std::string> TermSim::Commands() const { return LinesStartingWith(Log(), "> "); }

std::vector<std::string> TermSim::Answers() const { return LinesStartingWith(Log(), "< "); }

std::vector<std::string> TermSim::Events() const {
  std::vector<std::string> events = LinesStartingWith(Log(), "[");
  for (std::string& e : events)
    if (!e.empty() && e.back() == ']') e.pop_back();
  return events;
}

int TermSim::Connections(int at_least) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int opened = 0, closed = 0;
    for (const std::string& e : Events()) {
      if (e.compare(0, 5, "open ") == 0) ++opened;
      if (e.compare(0, 6, "close ") == 0) ++closed;
    }
    // For example, with at_least 1, an "open" event and no "close" yet, the loop keeps polling
    // every 10 ms. With at_least 0 and no events, it returns 0 at once. After 5 s it returns
    // whatever count it saw.
    if ((opened >= at_least && opened == closed) || std::chrono::steady_clock::now() > deadline)
      return opened;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kelvara::testing
