#include "terminal/checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bytes.h"
#include "support/md5.h"
#include "support/site.h"

namespace kelvara {
namespace {

// The path in the Windows spelling the program receives.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

using testing::Md5Hex;

TEST(FileChecksum, DigestsLowerCasedNameAndContents) {
  testing::TestSite site;
  site.WriteFile("img/Logo.BMP", "abc");
  EXPECT_EQ(FileChecksum(Env::Default(), Backslashed(site.Path("img/Logo.BMP"))), "69E2BC15103CC9218D0B58E5C4BB72D8");
  // Found by the case-insensitive match; the name digested is the one given.
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("img/LOGO.bmp")), "69E2BC15103CC9218D0B58E5C4BB72D8");
}

TEST(FileChecksum, NameEntersDirectoryDoesNot) {
  testing::TestSite site;
  site.WriteFile("a/LOGO.BMP", "abc");
  site.WriteFile("b/logo.bmp", "abc");
  site.WriteFile("c/logo2.bmp", "abc");
  site.WriteFile("d/\xC4rger.bmp", "abc");
  site.WriteFile("x/y/z/x.exc", "module");
  site.WriteFile("q/x.exc", "module");

  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("a/LOGO.BMP")), "69E2BC15103CC9218D0B58E5C4BB72D8");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("b/logo.bmp")), "69E2BC15103CC9218D0B58E5C4BB72D8");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("c/logo2.bmp")), "D8731089435E20D45ECA501B69F4752F");
  // 0xC4 stays 0xC4 (not lower-cased to 0xE4).
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("d/\xC4rger.bmp")), "3381F3D6DFE090064C585FC281301C6E");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("x/y/z/x.exc")), Md5Hex("x.excmodule"));
  EXPECT_EQ(FileChecksum(Env::Default(), Backslashed(site.Path("q/x.exc"))), Md5Hex("x.excmodule"));
}

// The name digested is the one after a drive prefix without a separator.
// On POSIX the prefix is part of the file's name; on Windows it stands for
// that drive's current directory, the working directory for its own drive.
TEST(FileChecksum, NameAfterDrivePrefixWithoutSeparator) {
  testing::TestSite site;
#ifdef _WIN32
  const std::string name = site.cwd().substr(0, 2) + "Logo.BMP";  // "C:Logo.BMP"
  site.WriteFile("bin/work/Logo.BMP", "abc");
#else
  const std::string name = "D:Logo.BMP";
  site.WriteFile("bin/work/D:Logo.BMP", "abc");
#endif
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(site.cwd());
  std::string sum = FileChecksum(Env::Default(), name);
  std::string plain = FileChecksum(Env::Default(), "Logo.BMP");
  std::filesystem::current_path(old);
  EXPECT_EQ(sum, "69E2BC15103CC9218D0B58E5C4BB72D8");
#ifdef _WIN32
  EXPECT_EQ(plain, sum);  // the same file
#else
  EXPECT_EQ(plain, "");  // no such file
#endif
}

TEST(FileChecksum, EmptyFileGivesDigestOfName) {
  testing::TestSite site;
  site.WriteFile("img/Logo.bmp", "");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("img/Logo.bmp")), "B0DB564AE2BD1C7CBF54863F6057867C");
}

TEST(FileChecksum, LongFileEqualsOnePassDigest) {
  testing::TestSite site;
  for (size_t size : {kChecksumBufferSize - 8, kChecksumBufferSize, kChecksumBufferSize + 1,
                      3 * kChecksumBufferSize + 777}) {
    std::string contents = testing::PatternBytes(size);
    site.WriteFile("big/Data.EXC", contents);
    EXPECT_EQ(FileChecksum(Env::Default(), site.Path("big/Data.EXC")), Md5Hex("data.exc" + contents)) << size;
  }
}

TEST(FileChecksum, UnopenableGivesEmptyAndNothingLeftOver) {
  testing::TestSite site;
  site.WriteFile("img/Logo.BMP", "abc");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("img/missing.bmp")), "");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("img/Logo.BMP")), "69E2BC15103CC9218D0B58E5C4BB72D8");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("nodir/Logo.BMP")), "");
  EXPECT_EQ(FileChecksum(Env::Default(), site.Path("img")), "");  // a directory
  EXPECT_EQ(FileChecksum(Env::Default(), ""), "");
}

// Computed on its own thread, the checksum is the one-pass digest; one that
// is dropped unfinished leaves the file to its owner at once.
TEST(BackgroundChecksum, SameDigestAndStopsWhenDropped) {
  testing::TestSite site;
  for (size_t size : {size_t{0}, size_t{3}, kChecksumBufferSize + 1, 5 * kChecksumBufferSize}) {
    std::string contents = testing::PatternBytes(size);
    site.WriteFile("big/Data.EXC", contents);
    File f = Env::Default().OpenFile(site.Path("big/Data.EXC"), "rb");
    ASSERT_TRUE(f);
    BackgroundChecksum sum(f.get(), site.Path("big/Data.EXC"), static_cast<int64_t>(size));
    EXPECT_EQ(sum.Result(), Md5Hex("data.exc" + contents)) << size;
    EXPECT_EQ(sum.Result(), Md5Hex("data.exc" + contents)) << "asked twice";
  }
  const std::string big = testing::PatternBytes(64 * kChecksumBufferSize);
  site.WriteFile("big/Big.bin", big);
  File f = Env::Default().OpenFile(site.Path("big/Big.bin"), "rb");
  ASSERT_TRUE(f);
  {
    BackgroundChecksum dropped(f.get(), "Big.bin", static_cast<int64_t>(big.size()));
  }
  // The thread is gone: the file is the caller's again.
  ASSERT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(StreamChecksum(f.get(), "Big.bin", static_cast<int64_t>(big.size())),
            Md5Hex("big.bin" + big));
}

}  // namespace
}  // namespace kelvara
