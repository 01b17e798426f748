#include "platform/path.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
int ProcessId() { return _getpid(); }
#else
constexpr bool kWindows = false;
int ProcessId() { return getpid(); }
#endif

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvara-path-" + std::to_string(ProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(P(name), std::ios::binary) << bytes;
  }
  fs::path dir_;
};

// On Windows "\" is the system's own separator: paths stay as they are (W1).
TEST_F(PathTest, BackslashesBecomeSlashes) {
  const struct {
    std::string path;
    std::string posix;
  } cases[] = {
      {"..\\..\\Files\\Quorivant.Ini", "../../Files/Quorivant.Ini"},
      {"a/b\\c", "a/b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(NativePath(c.path), kWindows ? c.path : c.posix);
}

// The exact name wins; otherwise one case-insensitive match of the last
// component; two matches or none leave the name as it is.  On Windows the
// file system matches without case itself: a second spelling writes the
// same file, which keeps its first spelling.
TEST_F(PathTest, CaseIsResolvedOnlyWhenUnique) {
  Write("ExtPres.Tim", "x");
  EXPECT_EQ(ResolveCase(P("extpres.tim")), P("ExtPres.Tim"));
  EXPECT_EQ(ResolveCase(P("ExtPres.Tim")), P("ExtPres.Tim"));
  EXPECT_EQ(ResolveCase(P("missing.txt")), P("missing.txt"));
  Write("Logo.BMP", "a");
  Write("LOGO.bmp", "b");
  EXPECT_EQ(ResolveCase(P("logo.bmp")), kWindows ? P("Logo.BMP") : P("logo.bmp"));
}

TEST_F(PathTest, OpenFileRefusesDirectories) {
  fs::create_directories(dir_ / "sub");
  errno = 0;
  EXPECT_EQ(OpenFile(P("sub"), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

// Text mode: a CR before LF is dropped, a lone CR stays, at most
// buffer_size - 1 characters per read.
TEST_F(PathTest, ReadTextLineDropsCrBeforeLf) {
  Write("t.txt", "eins\r\nzwei\rdrei\nlangezeile");
  FILE* f = OpenFile(P("t.txt"), "rt");
  ASSERT_NE(f, nullptr);
  std::string line;
  ASSERT_TRUE(ReadTextLine(f, line, 100));
  EXPECT_EQ(line, "eins\n");
  ASSERT_TRUE(ReadTextLine(f, line, 100));
  EXPECT_EQ(line, "zwei\rdrei\n");
  ASSERT_TRUE(ReadTextLine(f, line, 6));
  EXPECT_EQ(line, "lange");
  ASSERT_TRUE(ReadTextLine(f, line, 100));
  EXPECT_EQ(line, "zeile");
  EXPECT_FALSE(ReadTextLine(f, line, 100));
  std::fclose(f);
}

TEST_F(PathTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  Write("s.tim", "alt");
  ASSERT_TRUE(WriteFileAtomically(P("s.tim"), "neu\r\n"));
  std::ifstream in(P("s.tim"), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "neu\r\n");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A directory that does not exist: refused, nothing created.
  EXPECT_FALSE(WriteFileAtomically(P("fehlt/s.tim"), "x"));
}

}  // namespace
}  // namespace kelvara
