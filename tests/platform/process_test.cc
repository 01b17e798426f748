/*
 * Tests RunChild: each argument reaches the child unchanged, and exit codes and signals are
 * reported. It covers programs that cannot start, resolution of the program path, descriptor
 * inheritance and an empty standard input. The fixture gives each test its own temporary
 * directory, and TearDown removes it again. Run wraps RunChild in gtest's standard-output capture,
 * so a child's output is seen only because it writes to this process's standard output.
 */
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

class RunChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kelvara-proc-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of tmpl in place and returns null on failure, so dir_ holds the
    // real name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when the directory is already gone.
    fs::remove_all(dir_, ec);
  }
  // Runs the argument vector with standard output captured.
  ChildStatus Run(const Args& argv, std::string& out, int timeout_ms = 10000) {
    ::testing::internal::CaptureStdout();
    ChildStatus st = RunChild(argv, timeout_ms);
    out = ::testing::internal::GetCapturedStdout();
    return st;
  }
  std::string dir_;
};

// One argument per element, whatever it holds: no splitting, no quoting
// rules, no shell, no resolution.
TEST_F(RunChildTest, ArgumentsReachTheChildExactly) {
  std::string out;
  // printf reuses "<%s>" for each remaining argument, so every argument shows up bracketed; the
  // empty one gives "<>".
  ChildStatus st = Run({"/usr/bin/printf", "<%s>", "a b", "say \"hi\"", "", "'x'", "  ",
                        "-T", "--", "$(touch x)", "a\\b", "x\" -TT \"y"},
                       out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 0);
  EXPECT_EQ(out, "<a b><say \"hi\"><><'x'><  ><-T><--><$(touch x)><a\\b><x\" -TT \"y>");
}

TEST_F(RunChildTest, ExitCodeAndSignalAreReported) {
  std::string out;
  ChildStatus st = Run({"/bin/sh", "-c", "exit 7"}, out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(st.exit_code, 7);

  st = Run({"/bin/sh", "-c", "kill -TERM $$"}, out);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kSignaled);
  EXPECT_EQ(st.signal, SIGTERM);
}

TEST_F(RunChildTest, ProgramThatCannotStart) {
  std::string out;
  for (const Args& argv : {Args{}, Args{"", "a"}, Args{dir_ + "/missing.exe", "-j", "x"},
                           Args{dir_} /* a directory */}) {
    ChildStatus st = Run(argv, out);
    EXPECT_EQ(st.outcome, ChildStatus::Outcome::kNotStarted) << argv.size();
    EXPECT_NE(st.error, 0) << argv.size();
  }
  EXPECT_EQ(out, "");
}

// The program is found relative to the working directory with "\" turned into
// "/" and a case-insensitive match; the arguments stay as given.
TEST_F(RunChildTest, ProgramIsResolvedLikeAFileArgumentsStayAsGiven) {
  fs::create_directories(dir_ + "/bin/work");
  // "..\\tool.exe" from bin/work becomes "../tool.exe", which only a case-insensitive match ties
  // to Tool.exe.
  fs::create_symlink("/usr/bin/printf", dir_ + "/bin/Tool.exe");
  // These files match later arguments case-insensitively, so a resolved argument would come out
  // changed.
  std::ofstream(dir_ + "/bin/work/ExtPres.Tim") << "x";
  std::ofstream(dir_ + "/bin/work/both.tim") << "x";
  std::ofstream(dir_ + "/bin/work/BOTH.TIM") << "x";
  fs::path old = fs::current_path();
  ASSERT_EQ(chdir((dir_ + "/bin/work").c_str()), 0);
  std::string out;
  ChildStatus st =
      Run({"..\\tool.exe", "<%s>", "ExtPres.tim", ".\\extpres.TIM", "both.Tim", "a\\b"}, out);
  // The working directory is process-wide, so it is restored before any ASSERT can return early.
  fs::current_path(old);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(out, "<ExtPres.tim><.\\extpres.TIM><both.Tim><a\\b>");
}

TEST_F(RunChildTest, ChildInheritsNoOtherDescriptors) {
  // F_DUPFD returns the lowest free descriptor of at least 57, without close-on-exec.
  int fd = fcntl(1, F_DUPFD, 57);  // not close-on-exec
  ASSERT_GE(fd, 57);
  std::string out;
  ChildStatus st = Run({"/usr/bin/ls", "/proc/self/fd"}, out);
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
  // The duplicated descriptor's number must not be among the child's open descriptors.
  EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(fd)), fds.end()) << out;
}

TEST_F(RunChildTest, StandardInputIsEmpty) {
  std::string out;
  // wc -c prints 0 only if its input ends at once; an input left open would block it until the
  // time-out.
  ChildStatus st = Run({"/usr/bin/wc", "-c"}, out, 5000);
  ASSERT_EQ(st.outcome, ChildStatus::Outcome::kExited);
  EXPECT_EQ(out, "0\n");
}

}  // namespace
}  // namespace kelvara
