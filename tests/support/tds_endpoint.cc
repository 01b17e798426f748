/*
 * Drives a TDS test endpoint and points ODBC at it. TdsEndpoint writes its rules into a
 * ServerProcess state directory, starts the endpoint on port 0, and reads the port it chose from
 * the listening file. Its log is read back as statements and bracketed events. TdsDsn needs a
 * started endpoint: it writes a freetds.conf, an odbc.ini with a DSN named after the endpoint, and
 * a Quorivant.Ini naming that DSN. It then hands ODBCINI and FREETDSCONF either to a site's run
 * environment or to this process for Connect.
 */
#include "support/tds_endpoint.h"

#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/env.h"
#include "support/odbc_rig.h"


namespace kelvara::testing {

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A failed open or write shows only in the stream state, which is checked after the write.
  if (!f) throw std::runtime_error("TDS DSN: cannot write " + path);
}

}  // namespace

// Nothing starts here; port_ is set only by Start's readiness check.
TdsEndpoint::TdsEndpoint(std::string address, std::string rules, std::string login)
    : address_(std::move(address)), rules_(std::move(rules)), login_(std::move(login)) {}

bool TdsEndpoint::Start() {
  // Calling Start while it runs rewrites nothing and keeps the port.
  if (server_.Running()) return true;
  const std::string rules_path = server_.Path("rules.txt");
  WriteText(rules_path, rules_);
  std::error_code ec;
  // A listening file left from an earlier run would pass the readiness check at once with a stale
  // port, so it is removed first.
  fs::remove(server_.Path("listening"), ec);
  // Port 0 lets the system choose a free port, and the endpoint reports it in the listening file.
  std::vector<std::string> args{KELVARA_TDSENDPOINT_BIN, "--listen", address_ + ":0", "--state",
                                server_.dir(), "--rules", rules_path, "--login", login_};
  return server_.Start(args, "endpoint.out", [this] {
    // "ADDRESS:PORT" and its line end once the endpoint listens.
    std::string where = server_.ReadFile("listening");
    size_t colon = where.rfind(':');
    if (where.empty() || where.back() != '\n' || colon == std::string::npos) return false;
    // atoi stops at the LF.
    port_ = std::atoi(where.c_str() + colon + 1);
    return true;
  });
}

int TdsEndpoint::Stop() { return server_.Stop(); }

std::string TdsEndpoint::Output() const { return server_.ReadFile("endpoint.out"); }

std::string TdsEndpoint::Log() const { return server_.ReadFile("tds.log"); }

std::vector<std::string> TdsEndpoint::Statements() const { return LinesStartingWith(Log(), "> "); }

std::vector<std::string> TdsEndpoint::Events() const {
  std::vector<std::string> events = LinesStartingWith(Log(), "[");
  for (std::string& e : events)
    if (!e.empty() && e.back() == ']') e.pop_back();
  return events;
}

bool TdsEndpoint::WaitForEvent(const std::string& part, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The whole log is reread every 10 ms; the events are checked once more after the deadline
  // before returning false.
  for (;;) {
    for (const std::string& e : Events())
      if (e.find(part) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string TdsDriverPath() {
  glob_t found{};
  std::string path;
  // The multiarch location is tried first, and with several matches the first in glob's sorted
  // order wins.
  if (glob("/usr/lib/*/odbc/libtdsodbc.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    path = found.gl_pathv[0];
  globfree(&found);
  // Empty when neither location holds the driver, which Setup turns into an error.
  if (path.empty() && fs::exists("/usr/lib/odbc/libtdsodbc.so")) path = "/usr/lib/odbc/libtdsodbc.so";
  return path;
}

TdsDsn::TdsDsn(TestSite& site, const TdsEndpoint& endpoint) : TdsDsn(site, endpoint, Options()) {}

TdsDsn::TdsDsn(TestSite& site, const TdsEndpoint& endpoint, Options options)
    : options_(std::move(options)) {
  std::string dir = site.Path("tds");
  fs::create_directories(dir);
  // Setup writes Files/Quorivant.Ini, so that folder must exist.
  fs::create_directories(site.Path("Files"));
  Setup(dir, site.Path("Files"), endpoint);
  // Earlier ODBCINI and FREETDSCONF entries are dropped, so the site's environment names only this
  // DSN's files.
  std::erase_if(site.env(), [](const std::string& entry) {
    return entry.starts_with("ODBCINI=") || entry.starts_with("FREETDSCONF=");
  });
  for (const std::string& entry : EnvEntries()) site.env().push_back(entry);
}

// This form leaves every environment alone; callers use EnvEntries or SetProcessEnv.
TdsDsn::TdsDsn(const std::string& dir, const std::string& files_dir, const TdsEndpoint& endpoint,
               Options options)
    : options_(std::move(options)) {
  Setup(dir, files_dir, endpoint);
}

void TdsDsn::Setup(const std::string& dir, const std::string& files_dir,
                   const TdsEndpoint& endpoint) {
  // A port of 0 means Start has not read one yet.
  if (endpoint.port() == 0) throw std::runtime_error("TDS DSN: the endpoint is not started");
  std::string driver = TdsDriverPath();
  if (driver.empty())
    throw std::runtime_error("TDS DSN: the FreeTDS ODBC driver (tdsodbc) is not installed");
  // Kept loaded for the whole process, as the rig does (see odbc_rig.h).
  static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW);
  if (!installer) throw std::runtime_error("TDS DSN: cannot load libodbcinst.so.2");

  // The name differs per directory and per endpoint (see the header).
  char name[32];
  // Hashing the directory, address and port and masking to 32 bits gives eight hex digits; with
  // the 11-character prefix and the terminator, that is 20 bytes of the 32.
  std::snprintf(name, sizeof name, "KelvaraTds_%08zx",
                std::hash<std::string>{}(dir + "|" + endpoint.address() + ":" +
                                         std::to_string(endpoint.port())) &
                    0xFFFFFFFF);
  dsn_ = name;
  odbc_ini_path_ = dir + "/odbc.ini";
  freetds_conf_path_ = dir + "/freetds.conf";
  ini_path_ = files_dir + "/Quorivant.Ini";
  std::string port = std::to_string(endpoint.port());
  // The freetds.conf server section is named after the address; odbc.ini repeats the server, port,
  // version and charset for the driver.
  WriteText(freetds_conf_path_, "[global]\n"
                                "\ttds version = " + options_.tds_version + "\n"
                                "\tclient charset = " + options_.client_charset + "\n"
                                "[" + endpoint.address() + "]\n"
                                "\thost = " + endpoint.address() + "\n"
                                "\tport = " + port + "\n");
  WriteText(odbc_ini_path_, "[" + dsn_ + "]\n"
                            "Description=Kelvara test endpoint (FreeTDS)\n"
                            "Driver=" + driver + "\n"
                            "Server=" + endpoint.address() + "\n"
                            "Port=" + port + "\n"
                            "TDS_Version=" + options_.tds_version + "\n"
                            "ClientCharset=" + options_.client_charset + "\n"
                            "Database=" + options_.database + "\n");
  // The DATABASE key gets the DSN name, while options_.database goes only into odbc.ini.
  WriteQuorivantIni(ini_path_, {{"LOGIN", options_.user},
                                {"PASS", options_.password},
                                {"DB_SYSTEM", "MSSQL"},
                                {"DATABASE", dsn_}});
}

std::vector<std::string> TdsDsn::EnvEntries() const {
  return {"ODBCINI=" + odbc_ini_path_, "FREETDSCONF=" + freetds_conf_path_};
}

void TdsDsn::SetProcessEnv() const {
  // These overwrite earlier values, so the DSN set up last wins for connections made in this
  // process.
  setenv("ODBCINI", odbc_ini_path_.c_str(), 1);
  setenv("FREETDSCONF", freetds_conf_path_.c_str(), 1);
}

int TdsDsn::Connect(DbContext& db) const {
  // The environment is set first, so this process's ODBC libraries find this DSN's files;
  // DbConnect's result comes back unchanged.
  SetProcessEnv();
  db.IniPath = ini_path_;
  return DbConnect(kelvara::Env::Default(), db, false);
}

}  // namespace kelvara::testing
