// kelvara-ini: the settings file it writes is what the program reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/db_context.h"
#include "support/odbc_rig.h"
#include "support/process.h"
#include "support/site.h"

namespace {

using kelvara::GetIniValue;
using kelvara::testing::ProcessResult;
using kelvara::testing::RunProcess;
using kelvara::testing::TestSite;

class IniTool : public ::testing::Test {
 protected:
  ProcessResult Ini(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KELVARA_INI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, site_.root());
  }
  std::string Read(const std::string& key) { return GetIniValue(kelvara::Env::Default(), "", key, 0, path_); }
  std::vector<std::string> DirectoryEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(site_.Path("Files")))
      names.push_back(e.path().filename().string());
    return names;
  }

  TestSite site_;
  std::string path_ = site_.Path("Files/Quorivant.Ini");
};

TEST_F(IniTool, WritesPairsTheProgramReads) {
  EXPECT_EQ(Ini({"set", path_, "LOGIN", "sa"}).exit_status, 0);
  EXPECT_EQ(Ini({"set", path_, "PASS", "Gr\xFC\xDF;Gott 1"}).exit_status, 0);
  EXPECT_EQ(Ini({"set", path_, "DATABASE", "Kelvara"}).exit_status, 0);
  EXPECT_EQ(Read("LOGIN"), "sa");
  EXPECT_EQ(Read("PASS"), "Gr\xFC\xDF;Gott 1");
  EXPECT_EQ(Read("DATABASE"), "Kelvara");

  // Every pair has a group and a nonzero number, so even a reader that takes
  // catch-all pairs finds the right one.
  std::string text = site_.ReadFile("Files/Quorivant.Ini");
  EXPECT_EQ(text.substr(0, text.find('\n')), "1;Kelvara;LOGIN");
  EXPECT_EQ(Read("LOGIN"), GetIniValue(kelvara::Env::Default(), "Kelvara", "LOGIN", 1, path_));

  ProcessResult get = Ini({"get", path_, "PASS"});
  EXPECT_EQ(get.exit_status, 0);
  EXPECT_EQ(get.out, "Gr\xFC\xDF;Gott 1\n");
  ProcessResult list = Ini({"list", path_});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, "LOGIN\nPASS\nDATABASE\n");
}

TEST_F(IniTool, ReplacesAPairAndKeepsTheRest) {
  std::string other = "5;Fremd;OTHER\r\n7;OTHER;0123456789ABCDEF\r\n";
  site_.WriteFile("Files/Quorivant.Ini",
                  other + "9;Server;LOGIN\r\n9;LOGIN;" +
                      kelvara::BlowfishEncryptHex("old", kelvara::kIniKey));  // no final LF
  EXPECT_EQ(Read("LOGIN"), "");
  EXPECT_EQ(Ini({"set", path_, "LOGIN", "new"}).exit_status, 0);
  EXPECT_EQ(Ini({"set", path_, "PASS", "pw"}).exit_status, 0);
  EXPECT_EQ(Read("LOGIN"), "new");
  EXPECT_EQ(Read("PASS"), "pw");
  std::string text = site_.ReadFile("Files/Quorivant.Ini");
  EXPECT_EQ(text.substr(0, other.size()), other);
  EXPECT_NE(text.find("9;Server;LOGIN\r\n9;LOGIN;"), std::string::npos) << text;
  EXPECT_NE(text.find("10;Kelvara;PASS\r\n10;PASS;"), std::string::npos) << text;
  // Replaced through a temporary file that does not stay behind.
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quorivant.Ini"});
}

TEST_F(IniTool, RefusesBadInputWithAMessage) {
  ASSERT_EQ(Ini({"set", path_, "LOGIN", "sa"}).exit_status, 0);
  const std::string before = site_.ReadFile("Files/Quorivant.Ini");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"set", path_, "LOGIN", std::string(24, 'u')}, 2, "at most 23"},
      {{"set", path_, "DATABASE", ""}, 2, "1 to 23"},
      {{"set", path_, "DB_SYSTEM", std::string(41, 's')}, 2, "at most 40"},
      {{"set", path_, "NOTE", std::string(96, 'n')}, 2, "at most 95"},
      {{"set", path_, "A;B", "x"}, 2, "\";\""},
      {{"set", path_, "LOGIN_TIMEOUT", "0"}, 2, "whole seconds from 1 to 3600"},
      {{"set", path_, "QUERY_TIMEOUT", "3601"}, 2, "whole seconds from 1 to 3600"},
      {{"set", path_, "QUERY_TIMEOUT", "30s"}, 2, "whole seconds from 1 to 3600"},
      {{"set", path_, "", "x"}, 2, "empty"},
      {{"get", path_, "PASS"}, 1, "PASS is not in"},
      {{"get", site_.Path("Files/missing.ini"), "LOGIN"}, 2, "cannot read"},
      {{"list", site_.Path("Files/missing.ini")}, 2, "cannot read"},
      {{"set", site_.Path("no/such/dir/Q.Ini"), "LOGIN", "x"}, 2, "cannot write"},
      {{"frobnicate", path_}, 2, "usage"},
      {{}, 2, "usage"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Ini(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit_status, c.status) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_EQ(site_.ReadFile("Files/Quorivant.Ini"), before);
  EXPECT_EQ(Ini({"set", path_, "NOTE", std::string(95, 'n')}).exit_status, 0);
  EXPECT_EQ(Read("NOTE"), std::string(95, 'n'));
  EXPECT_EQ(Ini({"set", path_, "LOGIN_TIMEOUT", "3600"}).exit_status, 0);
  EXPECT_EQ(Read("LOGIN_TIMEOUT"), "3600");

  // A file the program would read out of step is not touched.
  site_.WriteFile("Files/Odd.Ini", "1;G;LOGIN\n1;LOGIN;00\nstray\n");
  ProcessResult r = Ini({"set", site_.Path("Files/Odd.Ini"), "PASS", "x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("odd number of lines"), std::string::npos) << r.err;
  site_.WriteFile("Files/Long.Ini", "1;G;LOGIN\n1;LOGIN;" + std::string(391, '0') + "\n");
  r = Ini({"set", site_.Path("Files/Long.Ini"), "PASS", "x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST(IniToolWithRig, ProgramConnectsWithAFileWrittenByTheTool) {
  TestSite site;
  kelvara::testing::OdbcRig rig(site);
  std::remove(rig.ini_path().c_str());
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"DB_SYSTEM", "SQLite"},
                                                        {"LOGIN", "kelvara"},
                                                        {"PASS", "x'y\"z"},
                                                        {"DATABASE", rig.dsn()}})
    ASSERT_EQ(RunProcess({KELVARA_INI_BIN, "set", rig.ini_path(), key, value}, "").exit_status, 0);
  kelvara::DbContext db;
  EXPECT_EQ(rig.Connect(db), 0);
  kelvara::DbDisconnect(db);
}

}  // namespace
