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
#include <sstream>
#include <string>
#include <vector>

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
  std::string Read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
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
  // Opened and removed under another spelling.
  FILE* f = OpenFile(P("extpres.TIM"), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(RemoveFile(P("EXTPRES.tim")), 0);
  EXPECT_FALSE(fs::exists(dir_ / "ExtPres.Tim"));
  Write("Logo.BMP", "a");
  Write("LOGO.bmp", "b");
  EXPECT_EQ(ResolveCase(P("logo.bmp")), kWindows ? P("Logo.BMP") : P("logo.bmp"));
}

// A directory never opens as a file (on Linux it would).
TEST_F(PathTest, OpenFileRefusesDirectories) {
  fs::create_directories(dir_ / "sub");
  errno = 0;
  EXPECT_EQ(OpenFile(P("sub"), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

// Reads take the bytes as they are ("t" or not); ReadTextLine drops a CR
// before LF, keeps a lone CR and takes at most buffer_size - 1 characters.
// An append without "b" (the communication log) writes CR LF on Windows; a
// "b" write keeps every byte.
TEST_F(PathTest, TextModeWritesAndReadTextLine) {
  Write("in.txt", "eins\r\nzwei\rdrei\nlangezeile");
  for (const char* mode : {"r", "rt", "rb"}) {
    FILE* f = OpenFile(P("in.txt"), mode);
    ASSERT_NE(f, nullptr) << mode;
    std::string line;
    std::vector<std::string> lines;
    while (ReadTextLine(f, line, lines.size() == 2 ? 6 : 100)) lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"eins\n", "zwei\rdrei\n", "lange", "zeile"})) << mode;
  }

  FILE* f = OpenFile(P("log.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("eins\nzwei\n", f);
  std::fclose(f);
  EXPECT_EQ(Read("log.txt"), kWindows ? "eins\r\nzwei\r\n" : "eins\nzwei\n");
  f = OpenFile(P("bytes.bin"), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x\ny\r\n", f);
  std::fclose(f);
  EXPECT_EQ(Read("bytes.bin"), "x\ny\r\n");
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

// A rename replaces its target in one step (the log's rotation over the
// backup); a missing file cannot be renamed or removed.
TEST_F(PathTest, RenameReplacesTheTargetAndRemoveTakesTheFile) {
  Write("log.txt", "log");
  Write("log.bak", "old backup");
  EXPECT_EQ(RenameFile(P("log.txt"), P("log.bak")), 0);
  EXPECT_EQ(Read("log.bak"), "log");
  EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
  EXPECT_NE(RenameFile(P("log.txt"), P("log.bak")), 0);
  EXPECT_EQ(RemoveFile(P("log.bak")), 0);
  EXPECT_NE(RemoveFile(P("log.bak")), 0);
}

// A message names a file by its absolute path: "." and ".." resolved by
// name against the working directory.
TEST_F(PathTest, AbsolutePathsResolveDotsByName) {
  fs::create_directories(dir_ / "a" / "b");
  const fs::path before = fs::current_path();
  fs::current_path(dir_ / "a" / "b");
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(AbsolutePath("."), cwd.string());
  EXPECT_EQ(AbsolutePath("..\\..\\Files\\Q.Ini"),
            (cwd.parent_path().parent_path() / "Files" / "Q.Ini").string());
  EXPECT_EQ(AbsolutePath("./c/../d"), (cwd / "d").string());
  fs::current_path(before);
  if (kWindows) {
    EXPECT_EQ(AbsolutePath("C:\\a\\.\\b\\..\\c"), "C:\\a\\c");
  } else {
    EXPECT_EQ(AbsolutePath("/a/./b//../c/"), "/a/c");
    EXPECT_EQ(AbsolutePath("/../.."), "/");
  }
  EXPECT_TRUE(IsDirectory(P("a")));
  Write("file.txt", "x");
  EXPECT_FALSE(IsDirectory(P("file.txt")));
  EXPECT_FALSE(IsDirectory(P("missing")));
}

}  // namespace
}  // namespace kelvara
