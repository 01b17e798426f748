// The terminal's tenant keys, read at the start of a run.
#ifndef KELVARA_DB_TENANT_H_
#define KELVARA_DB_TENANT_H_

#include <string>

namespace kelvara {

// Both empty for the older data version, whose tables have no tenant keys.
struct Tenant {
  std::string TrmLiz;
  std::string TrmMnd;
};

// The database connection of a run (db/db_context.h); headers that only pass
// it on need not see the ODBC types.
struct DbContext;

}  // namespace kelvara

#endif  // KELVARA_DB_TENANT_H_
