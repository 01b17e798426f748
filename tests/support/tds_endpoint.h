// The TDS endpoint (kelvara-tdsendpoint) for a test, and a FreeTDS DSN that
// reaches it through the real FreeTDS ODBC driver.
//
//   TdsEndpoint tds(Address(Block::kX, 1),
//                   "match SELECT  distinct LizVer\n"
//                   "columns LizVer varchar(10)\n"
//                   "row '05.00'\n"
//                   "prefix UPDATE VEDIDIVI.QVS1140TRM\n"
//                   "count 1\n");
//   ASSERT_TRUE(tds.Start()) << tds.Output();
//
//   TestSite site;                 // or an E2E's e.site
//   TdsDsn dsn(site, tds);         // ROOT/tds/odbc.ini + freetds.conf,
//                                  // ROOT/Files/Quorivant.Ini; ODBCINI and
//                                  // FREETDSCONF into site.env()
//   site.Run({...});               // the program connects to the endpoint
//   EXPECT_EQ(tds.Statements(), (std::vector<std::string>{...}));
//
//   DbContext db;                  // or in this process:
//   ASSERT_EQ(dsn.Connect(db), 0); // DbConnect through the DSN
//   ...
//   DbDisconnect(db);
//
// The rules text and the login modes are those of the endpoint (see the
// header comment of tools/tdsendpoint/main.cc).  Every TdsEndpoint has its
// own fresh state directory (removed by the destructor unless
// KELVARA_KEEP_SITES is set) and listens on a free port of its address; the
// destructor stops it.
//
// The DSN names the driver library by its path (TdsDriverPath()), so the
// machine's odbcinst.ini is not needed, and FREETDSCONF points at a private
// freetds.conf with a section for the endpoint's address, so no other
// FreeTDS configuration of the machine is read.  DSN settings: Server, Port,
// TDS_Version (7.4), ClientCharset (CP1252: statements and values are
// Windows-1252 bytes, as the program's), Database.  Every directory and
// endpoint has a DSN name of its own, at most 23 characters as the program
// takes them (unixODBC keeps DSN entries it has read for a while, keyed by
// name; see support/odbc_rig.h).  An E2E's site may get a TdsDsn as well:
// it replaces the rig's ODBCINI entry and Quorivant.Ini, so the program's
// runs go to the endpoint while the rig's SQLite database stays for reading.
// kelvara.exe under Wine (KELVARA_TEST_WINDOWS) reaches the endpoint the same
// way: Wine's odbc32 hands the DSN to the host's unixODBC and FreeTDS.
//
// How the FreeTDS driver reports each fault (return codes, SQLSTATEs, native
// errors, texts, timing) is recorded in tests/tools/tdsendpoint_test.cc.
#ifndef KELVARA_TESTS_SUPPORT_TDS_ENDPOINT_H_
#define KELVARA_TESTS_SUPPORT_TDS_ENDPOINT_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "db/db_context.h"
#include "support/server_process.h"
#include "support/site.h"

namespace kelvara::testing {

class TdsEndpoint {
 public:
  // `login`: ok, silence, close, close-prelogin, garbage or refuse.
  explicit TdsEndpoint(std::string address, std::string rules = "", std::string login = "ok");
  TdsEndpoint(const TdsEndpoint&) = delete;
  TdsEndpoint& operator=(const TdsEndpoint&) = delete;

  // Starts the endpoint and waits (up to 5 s) until it listens.  False when
  // it did not come up; Output() then tells why.
  bool Start();
  // SIGTERM, then waits for the exit (SIGKILL after 5 s).  Harmless when not
  // running.  Returns the exit status (-1 when killed or never started).
  int Stop();
  bool Running() const { return server_.Running(); }

  const std::string& address() const { return address_; }
  int port() const { return port_; }  // 0 before Start()
  const std::string& state_dir() const { return server_.dir(); }

  // The endpoint's own standard output and error.
  std::string Output() const;
  // tds.log as written so far.
  std::string Log() const;
  // The batches received, in order over all connections, as logged (UTF-8,
  // control characters escaped), without the "> ".
  std::vector<std::string> Statements() const;
  // The "[...]" event lines without the brackets.
  std::vector<std::string> Events() const;
  // Waits up to `timeout_ms` until an event line contains `part`.
  bool WaitForEvent(const std::string& part, int timeout_ms) const;

 private:
  std::string address_;
  std::string rules_;
  std::string login_;
  int port_ = 0;
  ServerProcess server_{"tds"};
};

// The FreeTDS ODBC driver library (/usr/lib/<triplet>/odbc/libtdsodbc.so
// or /usr/lib/odbc/libtdsodbc.so); empty when it is not installed.
std::string TdsDriverPath();

class TdsDsn {
 public:
  struct Options {
    std::string tds_version = "7.4";
    std::string client_charset = "CP1252";
    std::string database = "VEDIDIVI";
    // The credentials written to Quorivant.Ini.
    std::string user = "kelvara";
    std::string password = "geheim";
  };

  // Files below ROOT/tds/ and ROOT/Files/Quorivant.Ini; replaces ODBCINI and
  // FREETDSCONF in site.env().  The endpoint must have been started.
  TdsDsn(TestSite& site, const TdsEndpoint& endpoint);
  TdsDsn(TestSite& site, const TdsEndpoint& endpoint, Options options);
  // Without a site: odbc.ini and freetds.conf in `dir`, Quorivant.Ini in
  // `files_dir` (both must exist).
  TdsDsn(const std::string& dir, const std::string& files_dir, const TdsEndpoint& endpoint,
         Options options);

  const std::string& dsn() const { return dsn_; }
  const std::string& odbc_ini_path() const { return odbc_ini_path_; }
  const std::string& ini_path() const { return ini_path_; }
  // "ODBCINI=..." and "FREETDSCONF=...", for a process's environment.
  std::vector<std::string> EnvEntries() const;
  // Sets both in this process.
  void SetProcessEnv() const;
  // SetProcessEnv(), then DbConnect with this DSN's Quorivant.Ini: 0 or the
  // result of DbConnect.
  int Connect(DbContext& db) const;

 private:
  void Setup(const std::string& dir, const std::string& files_dir, const TdsEndpoint& endpoint);

  Options options_;
  std::string dsn_;
  std::string odbc_ini_path_;
  std::string freetds_conf_path_;
  std::string ini_path_;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TDS_ENDPOINT_H_
