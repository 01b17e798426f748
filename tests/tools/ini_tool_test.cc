// kelvara-ini: the settings file it writes is what the program reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "support/addresses.h"
#include "support/odbc_rig.h"
#include "support/process.h"
#include "support/site.h"
#include "support/tds_endpoint.h"

namespace {

using kelvara::GetIniValue;
using kelvara::testing::Address;
using kelvara::testing::Block;
using kelvara::testing::ChildProcess;
using kelvara::testing::ProcessResult;
using kelvara::testing::RunProcess;
using kelvara::testing::TestSite;

class IniTool : public ::testing::Test {
 protected:
  // Ini puts KELVARA_INI_BIN in front of the given arguments and runs it with the site root as
  // working directory, so relative paths such as Files/Quorivant.Ini resolve inside the site. The
  // result carries the exit status and the captured standard output and error.
  ProcessResult Ini(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KELVARA_INI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, site_.root());
  }
  // Read looks the key up in the file as the program would, with an empty group and number 0. That
  // is the catch-all form, so it finds a pair whatever group and number the tool gave it.
  std::string Read(const std::string& key) { return GetIniValue(kelvara::Env::Default(), "", key, 0, path_); }
  // The names are sorted so that comparisons against fixed vectors don't depend on directory
  // iteration order. The tests use this listing to show that no temporary or stray file remains
  // after a write.
  std::vector<std::string> DirectoryEntries(const std::string& dir = "Files") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(site_.Path(dir)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Modes, owners and symbolic links are the POSIX build's; the Windows
  // build keeps the file's attributes and access rules instead.
  static bool WindowsTwin() { return kelvara::testing::StartsWindowsTwin({KELVARA_INI_BIN}); }
  // The settings file alone; on Windows its writers' lock file beside it.
  static std::vector<std::string> SettingsFileOnly() {
    // On the Windows build a writers' lock file stays beside the settings file, so there are two
    // expected names there and only one on POSIX.
    if (WindowsTwin()) return {"Quorivant.Ini", "Quorivant.Ini.lock"};
    return {"Quorivant.Ini"};
  }
  // A failed stat is recorded as a nonfatal failure that names the path, and the zeroed struct is
  // returned, so the caller's later checks still run.
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }

  TestSite site_;
  // Members are initialized in declaration order, so site_ must stay declared above path_, whose
  // initializer calls site_.Path.
  std::string path_ = site_.Path("Files/Quorivant.Ini");
};

TEST_F(IniTool, WritesPairsTheProgramReads) {
  EXPECT_EQ(Ini({"set", path_, "LOGIN", "sa"}).exit_status, 0);
  // The value holds a ";", the file's field separator, and bytes above 0x7F. Reading it back
  // unchanged shows that neither is split or altered on the way through the file.
  EXPECT_EQ(Ini({"set", path_, "PASS", "Gr\xFC\xDF;Gott 1"}).exit_status, 0);
  EXPECT_EQ(Ini({"set", path_, "DATABASE", "Kelvara"}).exit_status, 0);
  EXPECT_EQ(Read("LOGIN"), "sa");
  EXPECT_EQ(Read("PASS"), "Gr\xFC\xDF;Gott 1");
  EXPECT_EQ(Read("DATABASE"), "Kelvara");

  // Every pair has a group and a nonzero number, so even a reader that takes
  // catch-all pairs finds the right one.
  std::string text = site_.ReadFile("Files/Quorivant.Ini");
  // The first pair written gets number 1 and group Kelvara on its key line; its value follows on
  // the next line.
  EXPECT_EQ(text.substr(0, text.find('\n')), "1;Kelvara;LOGIN");
  // The catch-all lookup and the exact lookup by group Kelvara and number 1 must give the same
  // value.
  EXPECT_EQ(Read("LOGIN"), GetIniValue(kelvara::Env::Default(), "Kelvara", "LOGIN", 1, path_));

  ProcessResult get = Ini({"get", path_, "PASS"});
  EXPECT_EQ(get.exit_status, 0);
  EXPECT_EQ(get.out, "Gr\xFC\xDF;Gott 1\n");
  ProcessResult list = Ini({"list", path_});
  EXPECT_EQ(list.exit_status, 0);
  // list prints the keys in the order they were first written, one per line, not sorted.
  EXPECT_EQ(list.out, "LOGIN\nPASS\nDATABASE\n");
}

TEST_F(IniTool, ReplacesAPairAndKeepsTheRest) {
  // These foreign pairs, numbered 5 and 7 with CRLF endings, must come through byte for byte.
  std::string other = "5;Fremd;OTHER\r\n7;OTHER;0123456789ABCDEF\r\n";
  // The last line has no final LF, so the tool has to add new lines correctly after an
  // unterminated value line.
  site_.WriteFile("Files/Quorivant.Ini",
                  other + "9;Server;LOGIN\r\n9;LOGIN;" +
                      kelvara::BlowfishEncryptHex("old", kelvara::kIniKey));  // no final LF
  // Before any set, the reader finds nothing for LOGIN in this prepared file; after the set it
  // finds the new value.
  EXPECT_EQ(Read("LOGIN"), "");
  EXPECT_EQ(Ini({"set", path_, "LOGIN", "new"}).exit_status, 0);
  EXPECT_EQ(Ini({"set", path_, "PASS", "pw"}).exit_status, 0);
  EXPECT_EQ(Read("LOGIN"), "new");
  EXPECT_EQ(Read("PASS"), "pw");
  std::string text = site_.ReadFile("Files/Quorivant.Ini");
  EXPECT_EQ(text.substr(0, other.size()), other);
  // The replaced LOGIN keeps its existing number 9 and group Server. Only its value line changes.
  EXPECT_NE(text.find("9;Server;LOGIN\r\n9;LOGIN;"), std::string::npos) << text;
  // A new key is numbered one above the highest in the file, here 9 + 1 = 10. It gets group
  // Kelvara and is written with the file's CRLF endings.
  EXPECT_NE(text.find("10;Kelvara;PASS\r\n10;PASS;"), std::string::npos) << text;
  // Replaced through a temporary file that does not stay behind.
  EXPECT_EQ(DirectoryEntries(), SettingsFileOnly());
}

// Each refused call must give its status, put a message containing the expected text on standard
// error, and leave standard output empty. Status 2 marks bad input or I/O, and status 1 marks a
// get of an absent key. The file must stay byte for byte unchanged after all of them.
TEST_F(IniTool, RefusesBadInputWithAMessage) {
  ASSERT_EQ(Ini({"set", path_, "LOGIN", "sa"}).exit_status, 0);
  const std::string before = site_.ReadFile("Files/Quorivant.Ini");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // The cases mark the length limits just past their edges: LOGIN 24 refused, DB_SYSTEM 41, NOTE
  // 96. Timeouts are refused below 1, above 3600, or with a unit suffix.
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
  // The edges themselves are accepted: NOTE at exactly 95 characters and LOGIN_TIMEOUT at 3600.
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

// The file holds the database password: a change keeps its mode and its
// owner and group (as root, who may set them), and a new file is the
// owner's alone, whatever the umask.
TEST_F(IniTool, KeepsTheFilesGuard) {
  if (WindowsTwin()) GTEST_SKIP() << "modes and owners are the POSIX build's";
  const bool root = ::geteuid() == 0;
  // With umask 022 an ordinary create would give 0644. So the 0600 expected for a new file shows
  // that the tool sets the mode itself. The old umask is restored after the loop.
  const mode_t umask_before = ::umask(022);
  struct Case {
    std::optional<mode_t> before;  // nullopt: no file yet
    mode_t after;
  };
  // Existing modes are kept even when wider than 0600, as with 0640 and 0604. Only a file that
  // does not exist yet gets 0600.
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {std::nullopt, 0600}};
  for (const Case& c : cases) {
    // Each case starts by removing the file, so the nullopt case really creates a new one.
    std::remove(path_.c_str());
    if (c.before) {
      site_.WriteFile("Files/Quorivant.Ini", "1;Kelvara;LOGIN\n1;LOGIN;" +
                                                 kelvara::BlowfishEncryptHex("sa", kelvara::kIniKey) +
                                                 "\n");
      ASSERT_EQ(::chmod(path_.c_str(), *c.before), 0);
      if (root) {
        // Only root may give the file other owners, so the owner and group checks below apply only
        // then.
        ASSERT_EQ(::chown(path_.c_str(), 4242, 4343), 0);
      }
    }
    const std::string what = c.before ? std::to_string(*c.before) : "new";
    ProcessResult r = Ini({"set", path_, "PASS", "secret"});
    EXPECT_EQ(r.exit_status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(Read("PASS"), "secret") << what;
    struct stat st = Stat(path_);
    EXPECT_EQ(st.st_mode & 07777, c.after) << what;
    // The owner is 4242 only when root had set it on an existing file. Otherwise it is the test
    // process's own effective uid.
    EXPECT_EQ(st.st_uid, root && c.before ? 4242u : ::geteuid()) << what;
    if (root && c.before) {
      EXPECT_EQ(st.st_gid, 4343u) << what;
    }
    // On POSIX nothing but the settings file may remain, neither a temporary file nor a lock file.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quorivant.Ini"}) << what;
  }
  ::umask(umask_before);
}

// A symbolic link stays a link: the file it names gets the new contents,
// replaced in its own directory; a link to a file not yet there creates it.
TEST_F(IniTool, FollowsASymbolicLinkToItsTarget) {
  if (WindowsTwin()) GTEST_SKIP() << "POSIX symbolic links";
  std::filesystem::create_directory(site_.Path("Files/real"));
  site_.WriteFile("Files/real/Q.Ini",
                  "1;Kelvara;LOGIN\n1;LOGIN;" + kelvara::BlowfishEncryptHex("sa", kelvara::kIniKey) +
                      "\n");
  ASSERT_EQ(::chmod(site_.Path("Files/real/Q.Ini").c_str(), 0600), 0);
  // The link target is relative and resolves against the link's own directory, Files. So
  // Files/Quorivant.Ini names Files/real/Q.Ini.
  ASSERT_EQ(::symlink("real/Q.Ini", path_.c_str()), 0);
  const std::string dangling = site_.Path("Files/New.Ini");
  // This link names a file that does not exist yet. The set must create it at the target rather
  // than replace the link.
  ASSERT_EQ(::symlink("real/New.Ini", dangling.c_str()), 0);

  for (const std::string& link : {path_, dangling}) {
    ProcessResult r = Ini({"set", link, "PASS", "pw"});
    EXPECT_EQ(r.exit_status, 0) << link << ": " << r.err;
    struct stat st {};
    // lstat looks at the link itself, so S_ISLNK shows that the write did not put a regular file
    // in place of the link.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    EXPECT_EQ(GetIniValue(kelvara::Env::Default(), "", "PASS", 0, link), "pw") << link;
  }
  // LOGIN, set before through the target, survives the write made through the link.
  EXPECT_EQ(Read("LOGIN"), "sa");
  EXPECT_EQ(Stat(site_.Path("Files/real/Q.Ini")).st_mode & 07777, 0600u);
  EXPECT_EQ(Stat(site_.Path("Files/real/New.Ini")).st_mode & 07777, 0600u);
  // Both directories hold only the expected names, so no temporary file stayed in either of them.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"New.Ini", "Quorivant.Ini", "real"}));
  EXPECT_EQ(DirectoryEntries("Files/real"), (std::vector<std::string>{"New.Ini", "Q.Ini"}));
}

// Writers of one file take turns: twenty sets of different keys started at
// once all land.
TEST_F(IniTool, ConcurrentSetsAllLand) {
  // The file already holds LOGIN before the writers race, and that pair must still be there after
  // them.
  ASSERT_EQ(Ini({"set", path_, "LOGIN", "sa"}).exit_status, 0);
  constexpr int kWriters = 20;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  // All twenty children are started before any of them is waited on, so their sets overlap.
  for (int i = 0; i < kWriters; ++i)
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{KELVARA_INI_BIN, "set", path_, "KEY" + std::to_string(i),
                                 "value " + std::to_string(i)},
        site_.root()));
  for (auto& writer : writers) {
    ASSERT_GT(writer->pid(), 0);
    std::optional<ProcessResult> r = writer->Wait(60000);
    // An empty result means the writer did not end within the wait.
    ASSERT_TRUE(r.has_value()) << "a writer did not end";
    EXPECT_EQ(r->exit_status, 0) << r->err;
  }
  EXPECT_EQ(Read("LOGIN"), "sa");
  // Every key being present shows that no writer's rewrite dropped a pair written by another.
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(Read("KEY" + std::to_string(i)), "value " + std::to_string(i)) << i;
  EXPECT_EQ(DirectoryEntries(), SettingsFileOnly());
}

// A key the program does not read is written with a warning that names the
// keys it reads and the nearest one; a key it reads is written silently.
TEST_F(IniTool, WarnsOfAKeyTheProgramDoesNotRead) {
  // Each warning must end with exactly this list and its newline.
  const std::string keys_read =
      "The keys kelvara reads: LOGIN, PASS, DB_SYSTEM, DATABASE, LOGIN_TIMEOUT, QUERY_TIMEOUT, "
      "PRODUCT_CODES\n";
  struct Case {
    const char* key;
    const char* warning;  // nullptr: none
  };
  // A known key gives no warning. A near miss, including a wrong-case key, names the closest known
  // key. PASSWORD names none, yet its value is written all the same.
  const Case cases[] = {
      {"DATABASE", nullptr},
      {"QUERY_TIMEOUT", nullptr},
      {"DATABSE", "the key DATABSE (did you mean DATABASE?); its value is written all the same."},
      {"login", "the key login (did you mean LOGIN?);"},
      {"LOGIN_TIMOUT", "the key LOGIN_TIMOUT (did you mean LOGIN_TIMEOUT?);"},
      {"PASSWORD", "the key PASSWORD; its value is written all the same."},
  };
  for (const Case& c : cases) {
    ProcessResult r = Ini({"set", path_, c.key, "30"});
    EXPECT_EQ(r.exit_status, 0) << c.key << ": " << r.err;
    EXPECT_EQ(Read(c.key), "30") << c.key;
    if (!c.warning) {
      EXPECT_EQ(r.err, "") << c.key;
      continue;
    }
    EXPECT_TRUE(r.err.starts_with("kelvara-ini: warning: kelvara does not read ")) << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(keys_read)) << r.err;
  }
  // The product codes are a key the program reads.
  ProcessResult r = Ini({"codes", "set", path_, "1140-001"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// kelvara-ini check connects as a run does, with the file given, and prints
// what a run reads first.  The settings file line names the file by its
// absolute path (the Windows build: as Wine shows it).
class IniCheck : public ::testing::Test {
 protected:
  // Check runs the check subcommand in the site root with the given environment entries, which let
  // the run find the data source.
  ProcessResult Check(const std::string& file, const std::vector<std::string>& env) {
    return RunProcess({KELVARA_INI_BIN, "check", file}, site_.root(), env);
  }
  void ExpectSettingsLine(const std::string& line, const std::string& path) {
    if (kelvara::testing::StartsWindowsTwin({KELVARA_INI_BIN})) {
      EXPECT_TRUE(line.starts_with("settings file: ")) << line;
      // The Windows build shows the path as Wine does, so only its last component is compared.
      EXPECT_TRUE(line.ends_with(path.substr(path.rfind('/') + 1))) << line;
    } else {
      EXPECT_EQ(line, "settings file: " + path);
    }
  }
  // Text after the final newline is dropped, so the line counts in these tests count only complete
  // lines.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
      lines.push_back(text.substr(start, lf - start));
    return lines;
  }

  TestSite site_;
};

TEST_F(IniCheck, PrintsTheDataVersionAndTheNumberOfTerminalRows) {
  kelvara::testing::OdbcRig::Options options;
  options.data_version = "05.10";
  // The rig is given data version 05.10, and three terminal rows are added under the kIniCheck
  // block.
  kelvara::testing::OdbcRig rig(site_, options);
  for (int host = 1; host <= 3; ++host) rig.AddTerminal(Address(Block::kIniCheck, host));

  // A relative path is the working directory's.
  ProcessResult r = Check("Files/Quorivant.Ini", site_.env());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // The relative argument is shown as the rig's absolute settings path, which the POSIX branch
  // compares exactly.
  ExpectSettingsLine(lines[0], rig.ini_path());
  EXPECT_EQ(lines[1], "data source: " + rig.dsn());
  // The file has no product codes, so the nine built-in defaults are printed and marked as such.
  EXPECT_EQ(lines[2],
            "product codes: 1140-001,1140-002,1140-003,1140-004,1140-005,1140-006,1140-007,"
            "1140-008,1140-009 (built-in defaults)");
  EXPECT_EQ(lines[3], "data version: 05.10");
  EXPECT_EQ(lines[4], "terminal rows: 3");

  // Product codes that match no version row: a run would end there.
  ASSERT_EQ(RunProcess({KELVARA_INI_BIN, "codes", "set", rig.ini_path(), "1140-002"}, "")
                .exit_status,
            0);
  r = Check(rig.ini_path(), site_.env());
  // Exit 3 with only three output lines: the check stops after the product codes and prints
  // neither the data version nor the terminal rows.
  EXPECT_EQ(r.exit_status, 3);
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[2], "product codes: 1140-002");
  EXPECT_EQ(r.err,
            "kelvara-ini: data version: no row of VEDIDIVI.QVS110LIZ matches the product codes "
            "1140-002; a run ends there, before it contacts the terminal\n");
}

// A failed check says why: the settings file's problem (exit 2) or the
// driver's message (exit 3), after the driver's diagnostic line.
TEST_F(IniCheck, AFailureSaysWhy) {
  // Each case prints only the settings-file line on standard output. Standard error has exactly
  // two lines: the driver's diagnostic line, then the reason.
  kelvara::testing::OdbcRig rig(site_);
  kelvara::testing::WriteQuorivantIni(
      site_.Path("Files/WrongDsn.Ini"),
      {{"LOGIN", "kelvara"}, {"PASS", "geheim"}, {"DATABASE", "NoSuchDsn"}});
  kelvara::testing::WriteQuorivantIni(site_.Path("Files/NoDsn.Ini"),
                                      {{"LOGIN", "kelvara"}, {"PASS", "geheim"}});
  struct Case {
    std::string file;
    int status;
    std::string line;  // the last line of standard error
  };
  const Case cases[] = {
      {site_.Path("Files/Missing.Ini"), 2,
       "kelvara-ini: settings: " + site_.Path("Files/Missing.Ini") + " is missing"},
      {site_.Path("Files/NoDsn.Ini"), 2,
       "kelvara-ini: settings: " + site_.Path("Files/NoDsn.Ini") + " lacks the key DATABASE"},
      {site_.Path("Files/WrongDsn.Ini"), 3,
       "kelvara-ini: database: cannot connect to data source \"NoSuchDsn\": "
       "[unixODBC][Driver Manager]Data source name not found and no default driver specified"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Check(c.file, site_.env());
    EXPECT_EQ(r.exit_status, c.status) << c.file << ": " << r.err;
    std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    ExpectSettingsLine(out[0], c.file);
    std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[0].starts_with("ODBC-Fehler: SQLSTATE ")) << r.err;
    // On Windows, settings paths in exit-2 messages appear in Wine's form, so only the file-name
    // tail is compared. The exit-3 message names a data source and is compared whole.
    if (kelvara::testing::StartsWindowsTwin({KELVARA_INI_BIN}) && c.status == 2) {
      EXPECT_TRUE(err[1].ends_with(c.line.substr(c.line.rfind('/') + 1))) << r.err;
    } else {
      EXPECT_EQ(err[1], c.line);
    }
  }
}

// Through the FreeTDS driver: a server that refuses the login.
TEST_F(IniCheck, ARefusedLoginGivesTheServersMessage) {
  // The test is skipped where the driver path is empty. The endpoint is started with "refuse" and
  // must be running before the check connects.
  if (kelvara::testing::TdsDriverPath().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  kelvara::testing::TdsEndpoint tds(Address(Block::kIniCheck, 101), "", "refuse");
  ASSERT_TRUE(tds.Start()) << tds.Output();
  kelvara::testing::TdsDsn dsn(site_, tds);
  ProcessResult r = Check(dsn.ini_path(), dsn.EnvEntries());
  EXPECT_EQ(r.exit_status, 3) << r.err;
  // The last error line carries the server's own login message as passed on through unixODBC and
  // FreeTDS.
  EXPECT_TRUE(r.err.ends_with("kelvara-ini: database: cannot connect to data source \"" +
                              dsn.dsn() +
                              "\": [unixODBC][FreeTDS][SQL Server]Login failed for user "
                              "'kelvara'.\n"))
      << r.err;
}

TEST(IniToolWithRig, ProgramConnectsWithAFileWrittenByTheTool) {
  TestSite site;
  kelvara::testing::OdbcRig rig(site);
  // The rig's settings file is removed, so the tool alone creates the file the program then reads.
  std::remove(rig.ini_path().c_str());
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"DB_SYSTEM", "SQLite"},
                                                        {"LOGIN", "kelvara"},
                                                        {"PASS", "x'y\"z"},
                                                        {"DATABASE", rig.dsn()}})
    ASSERT_EQ(RunProcess({KELVARA_INI_BIN, "set", rig.ini_path(), key, value}, "").exit_status, 0);
  kelvara::DbContext db;
  // A zero return means the program's own connect succeeded with the file the tool wrote.
  EXPECT_EQ(rig.Connect(db), 0);
  kelvara::DbDisconnect(db);
}

}  // namespace
