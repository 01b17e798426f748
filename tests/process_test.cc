#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Args args;
};

TEST(SplitCommandLineTest, WindowsRuntimeRules) {
  const SplitCase cases[] = {
      {"", {}},
      {" \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      // The program name is raw: quotes group and vanish, backslashes stay.
      {"..\\zip.exe -j", {"..\\zip.exe", "-j"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
      {"pr\"o g\"x y", {"pro gx", "y"}},
      // Quotes group blanks and are removed.
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\"", {"p", ""}},
      {"p \"\" x", {"p", "", "x"}},
      // 2n backslashes before a quote: n backslashes, the quote toggles.
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p \"D:\\bmp\\\\\" x", {"p", "D:\\bmp\\", "x"}},
      // 2n+1 backslashes: n backslashes and a literal quote.
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      // Backslashes not before a quote are literal.
      {"p D:\\bmp\\logo.bmp a\\\\b", {"p", "D:\\bmp\\logo.bmp", "a\\\\b"}},
      {"p a\\", {"p", "a\\"}},
      // "" inside quotes: a literal quote, and quoting ends.
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      // An unterminated quote runs to the end.
      {"p \"a b  c", {"p", "a b  c"}},
      {"p x \"", {"p", "x", ""}},
      {"..\\zip.exe -j \"D:\\bmp\\Firma.prf\" D:\\bmp\\logo.bmp",
       {"..\\zip.exe", "-j", "D:\\bmp\\Firma.prf", "D:\\bmp\\logo.bmp"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

class RunChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kelvara-proc-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the command line with standard output captured.
  ChildStatus Run(const std::string& line, std::string& out, int timeout_ms = 10000) {
    ::testing::internal::CaptureStdout();
    ChildStatus st = RunChild(line, timeout_ms);
    out = ::testing::internal::GetCapturedStdout();
    return st;
  }
  std::string dir_;
};

TEST_F(RunChildTest, ArgumentsReachTheChildExactly) {
  std::string out;
  ChildStatus st = Run("/usr/bin/printf \"<%s>\" \"a b\" \"say \\\"hi\\\"\" \"\" 'x' \"  \"", out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 0);
  EXPECT_EQ(out, "<a b><say \"hi\"><><'x'><  >");
}

TEST_F(RunChildTest, ExitCodeAndSignalAreReported) {
  std::string out;
  ChildStatus st = Run("/bin/sh -c \"exit 7\"", out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 7);

  st = Run("/bin/sh -c \"kill -TERM $$\"", out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kSignaled);
  EXPECT_EQ(st.signal, SIGTERM);
}

TEST_F(RunChildTest, ProgramThatCannotStart) {
  std::string out;
  for (const std::string& line :
       {std::string(), std::string("   "), dir_ + "/missing.exe -j x",
        std::string("\"\" a"), dir_ /* a directory */}) {
    ChildStatus st = Run(line, out);
    EXPECT_EQ(st.outcome, ChildStatus::Outcome::kNotStarted) << line;
    EXPECT_NE(st.error, 0) << line;
  }
  EXPECT_EQ(out, "");
}

// The program is found relative to the working directory with "\" turned into
// "/" and a case-insensitive match; file arguments get the same resolution.
TEST_F(RunChildTest, ProgramAndArgumentsAreResolvedLikeFiles) {
  fs::create_directories(dir_ + "/bin/work");
  fs::create_symlink("/usr/bin/printf", dir_ + "/bin/Tool.exe");
  std::ofstream(dir_ + "/bin/work/ExtPres.Tim") << "x";
  std::ofstream(dir_ + "/bin/work/both.tim") << "x";
  std::ofstream(dir_ + "/bin/work/BOTH.TIM") << "x";
  fs::path old = fs::current_path();
  ASSERT_EQ(chdir((dir_ + "/bin/work").c_str()), 0);
  std::string out;
  ChildStatus st =
      Run("..\\tool.exe \"<%s>\" ExtPres.tim .\\extpres.TIM both.Tim none.tim a\\b", out);
  fs::current_path(old);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(out, "<ExtPres.Tim><./ExtPres.Tim><both.Tim><none.tim><a/b>");
}

TEST_F(RunChildTest, ChildInheritsNoOtherDescriptors) {
  int fd = fcntl(1, F_DUPFD, 57);  // not close-on-exec
  ASSERT_GE(fd, 57);
  std::string out;
  ChildStatus st = Run("/usr/bin/ls /proc/self/fd", out);
  close(fd);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  std::vector<std::string> fds;
  std::string line;
  for (char c : out) {
    if (c == '\n') {
      fds.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // 0, 1, 2 and the directory ls reads.
  EXPECT_EQ(fds.size(), 4u) << out;
  EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(fd)), fds.end()) << out;
}

TEST_F(RunChildTest, StandardInputIsEmpty) {
  std::string out;
  ChildStatus st = Run("/usr/bin/wc -c", out, 5000);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(out, "0\n");
}

}  // namespace
}  // namespace kelvara
