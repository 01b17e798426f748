// The command line's checks: the input's bytes split at their zero bytes are
// the arguments behind the program's name (at most twelve of them).  A
// source file a job names opens Source.bin in the scratch directory
// whatever its directories (ConfinedEnv); any other name is missing.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "run/arguments.h"

namespace {

constexpr size_t kMaxArguments = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvara;
  static fuzz::ConfinedEnv env;  // stateless: the same for every input
  static const bool source_written = [] {
    fuzz::WriteWholeFile(fuzz::Scratch().File("Source.bin"), "source file\r\n");
    return true;
  }();
  (void)source_written;

  std::vector<std::string> fields =
      fuzz::SplitAtZero(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size == 0) fields.clear();
  if (fields.size() > kMaxArguments) fields.resize(kMaxArguments);
  std::vector<std::string> storage = {"kelvara"};
  storage.insert(storage.end(), fields.begin(), fields.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  Output out(env);
  out.SetLogPaths(fuzz::Scratch().File("log.txt"), fuzz::Scratch().File("log.bak"));
  JobArguments args;
  std::optional<int> rejected =
      PrepareArguments(args, out, static_cast<int>(storage.size()), argv.data());
  if (rejected) {
    if (*rejected != 1) std::abort();
    return 0;
  }
  // Accepted: every field within its size, the presentation jobs' names
  // plain file names, a type-20 time of 14 characters.
  if (args.User.size() > 50 || args.Terminalname.size() > 255 || args.Profil.size() > 249 ||
      args.QuellDatei.size() > 255 || args.Schema.size() > 40)
    std::abort();
  if (args.Typ >= 2 && args.Typ <= 7 &&
      (!IsPlainFileName(args.Profil) || !IsPlainFileName(args.QuellName)))
    std::abort();
  if (args.Typ == 20 && args.Profil != "*NOW" && args.Profil.size() != 14) std::abort();
  // A download's source split into directory and name, the name's base
  // before its last dot.
  if (args.Typ >= 1 && args.Typ <= 7) {
    if (args.QuellVerzeichnis + args.QuellName != args.QuellDatei ||
        args.QuellName.find_first_of("/\\") != std::string::npos ||
        !args.QuellName.starts_with(args.QuellBasis) || args.QuellName.size() > 99 ||
        args.QuellVerzeichnis.size() > 199 || args.QuellGroesse != 13)
      std::abort();
  }
  return 0;
}
