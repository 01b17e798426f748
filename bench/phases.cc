// Where the time of a run goes, phase by phase: the run's own steps called
// in the run's order (the same functions the program calls), each timed.
// The ODBC driver and the SQL extension are loaded first, on their own, so
// that the database connect is timed without loading them.
//
//   phases DRIVER.so EXTENSION.so USER TERMINAL TYP PROFIL QUELLE SCHEMA
//
// prints one line per phase: "<name> <milliseconds>".
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/credentials.h"
#include "db/product_codes.h"
#include "run/arguments.h"
#include "run/run_context.h"
#include "terminal/time_sync.h"

using namespace kelvara;

namespace {

using Clock = std::chrono::steady_clock;

struct Phases {
  Clock::time_point last = Clock::now();
  void Mark(const char* name) {
    Clock::time_point now = Clock::now();
    std::printf("%s %.3f\n", name, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: phases DRIVER.so EXTENSION.so USER TERMINAL TYP PROFIL QUELLE SCHEMA\n");
    return 2;
  }
  Phases p;
  // Kept loaded for the whole run: the driver manager finds them mapped.
  if (!dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) ||
      !dlopen(argv[2], RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) {
    std::fprintf(stderr, "phases: %s\n", dlerror());
    return 2;
  }
  p.Mark("driver-load");

  RunContext ctx(Env::Default());
  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  if (PrepareArguments(ctx.args, ctx.out, static_cast<int>(args.size()), args.data())) return 3;
  p.Mark("arguments");
  // DbConnect's steps: the connection settings, then the ODBC connect.
  const std::vector<std::string> settings =
      GetIniValues(ctx.env, {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE"}, ctx.db.IniPath);
  p.Mark("settings");
  if (OdbcConnect(ctx.db, settings[0], settings[1], settings[3]) != 0) return 4;
  p.Mark("db-connect");
  if (ctx.row.Start(ctx.args.User, ctx.args.QuellDatei, ctx.args.Typ) != 0) return 5;
  p.Mark("statement-start-mark");
  ProductCodeSetting codes = ReadProductCodes(ctx.env, ctx.db.IniPath);
  p.Mark("product-codes");
  if (SQL_Read_TrmMandant(ctx.db, codes.codes, ctx.args.Terminalname, ctx.tenant.TrmLiz,
                          ctx.tenant.TrmMnd) != 0)
    return 6;
  p.Mark("statement-tenant");
  if (OpenChannel(ctx.session, ctx.args.Terminalname) != 0) return 7;
  p.Mark("tcp-connect");
  if (TerminalTime(ctx.args, ctx.session).result != 0) return 8;
  p.Mark("conversation");
  ctx.row.End("\n");
  p.Mark("statement-end-mark");
  CloseChannel(ctx.session);
  DbDisconnect(ctx.db);
  p.Mark("close");
  return 0;
}
