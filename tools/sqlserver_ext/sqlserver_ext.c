/* placeholder: replaced by the SQL Server function extension */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
int sqlite3_extension_init(sqlite3* db, char** err, const sqlite3_api_routines* api) { (void)db; (void)err; SQLITE_EXTENSION_INIT2(api); return SQLITE_OK; }
