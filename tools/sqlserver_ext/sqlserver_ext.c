/*
 * SQLite extension giving a SQLite database what the program's statements
 * need of SQL Server, so they run unchanged against a test or demo database
 * through the SQLite ODBC driver (DSN option LoadExt=):
 *
 *   CONVERT(type, value, style)  styles 104 (dd.mm.yyyy), 8 (hh:mm:ss) and
 *                                112 (yyyymmdd); NULL stays NULL
 *   DATEDIFF(DAY, a, b)          days from the date of a to the date of b;
 *                                NULL when a or b is NULL
 *   DATEADD(day, n, d)           d moved by n days, time of day kept
 *   GETDATE()                    the host's local date and time now
 *
 * and the schema name VEDIDIVI: the init attaches the database to itself
 * under that name.
 *
 * Date and time values are stored as text "YYYY-MM-DD HH:MM:SS" (seconds and
 * the time part optional, a fraction ".fff" ignored); "YYYYMMDD" and a bare
 * "HH:MM:SS" (the day 1900-01-01, as SQL Server reads it) are accepted too.
 * DATEADD and GETDATE deliver "YYYY-MM-DD HH:MM:SS".
 *
 * The type argument of CONVERT is written char(n) in the statements, which
 * SQLite evaluates as its char() function: a one-character text whose code
 * point is n.  The result is cut or blank-padded to n characters, as a
 * char(n) conversion does.
 *
 * The bare word DAY is not a function argument SQLite understands: the
 * download-list table carries a virtual generated column DAY whose value is
 * the text 'DAY', and the date functions check their first argument is that
 * unit.
 *
 * Test hooks, read from the environment when the extension is loaded, i.e.
 * once per connection; they act on that connection only (the program opens
 * one connection per run, so for a run of the program they count the run's
 * statements):
 *
 *   KELVARA_SQL_TRACE=path       every statement the connection runs is
 *                                appended to the file, one per line
 *   KELVARA_SQL_FAIL_AT=N        the Nth statement the connection runs
 *                                (1-based, the Nth line of the trace) fails
 *                                with SQLITE_INTERRUPT ("interrupted") before
 *                                it touches any row
 *   KELVARA_SQL_FAIL_PERSIST=1   ... and so does every statement after it
 *   KELVARA_SQL_FAULT_LOG=path   one line "fired N <statement>" is appended
 *                                per statement failed that way
 *
 * A KELVARA_SQL_FAIL_AT that is not a positive number fails the load.
 * A statement is counted when it starts to run (SQLITE_TRACE_STMT), not when
 * it is prepared.  It is failed by a progress handler (checked at the first
 * jump of the statement's program, at the latest when its first step
 * returns): the handler answers "stop" once for the statement just started,
 * so the failure stays within that statement's first sqlite3_step and no
 * other statement of the connection is disturbed (sqlite3_interrupt would
 * stop every running statement of the connection).
 */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

typedef struct {
  int year, month, day;
  int hour, minute, second;
} DateTime;

/* Days since 1970-01-01 of a proleptic Gregorian date. */
static long long DaysFromCivil(int y, int m, int d) {
  long long yy = y - (m <= 2);
  long long era = (yy >= 0 ? yy : yy - 399) / 400;
  long long yoe = yy - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int)(yy + (*m <= 2));
}

static int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

/* Reads exactly `n` digits at *p. */
static int Digits(const char** p, int n, int* out) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = (*p)[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  *p += n;
  *out = v;
  return 1;
}

static int ParseTime(const char** p, DateTime* dt) {
  if (!Digits(p, 2, &dt->hour) || **p != ':') return 0;
  ++*p;
  if (!Digits(p, 2, &dt->minute)) return 0;
  dt->second = 0;
  if (**p == ':') {
    ++*p;
    if (!Digits(p, 2, &dt->second)) return 0;
    if (**p == '.') {
      ++*p;
      while (**p >= '0' && **p <= '9') ++*p;
    }
  }
  return dt->hour < 24 && dt->minute < 60 && dt->second < 60;
}

/* Parses the accepted date and time forms; returns 0 for anything else. */
static int ParseDateTime(const char* text, DateTime* dt) {
  const char* p = text;
  memset(dt, 0, sizeof *dt);
  size_t len = strlen(text);
  if (len >= 5 && text[2] == ':') {
    dt->year = 1900;
    dt->month = 1;
    dt->day = 1;
    if (!ParseTime(&p, dt)) return 0;
    return *p == '\0';
  }
  if (!Digits(&p, 4, &dt->year)) return 0;
  if (*p == '-') {
    ++p;
    if (!Digits(&p, 2, &dt->month) || *p != '-') return 0;
    ++p;
    if (!Digits(&p, 2, &dt->day)) return 0;
  } else {
    if (!Digits(&p, 2, &dt->month) || !Digits(&p, 2, &dt->day)) return 0;
  }
  if (dt->month < 1 || dt->month > 12 || dt->day < 1 ||
      dt->day > DaysInMonth(dt->year, dt->month))
    return 0;
  if (*p == ' ' || *p == 'T') {
    ++p;
    if (!ParseTime(&p, dt)) return 0;
  }
  return *p == '\0';
}

/* The argument as a date; on failure the error is set and 0 returned. */
static int ArgDateTime(sqlite3_context* ctx, sqlite3_value* v, const char* function,
                       DateTime* dt) {
  const char* text = (const char*)sqlite3_value_text(v);
  if (text && ParseDateTime(text, dt)) return 1;
  char* msg = sqlite3_mprintf("%s: '%s' is not a date (expected YYYY-MM-DD HH:MM:SS)",
                              function, text ? text : "");
  sqlite3_result_error(ctx, msg, -1);
  sqlite3_free(msg);
  return 0;
}

static void ResultDateTime(sqlite3_context* ctx, const DateTime* dt) {
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", dt->year, dt->month, dt->day,
           dt->hour, dt->minute, dt->second);
  sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

/* The unit argument of DATEDIFF and DATEADD: only days are supported. */
static int CheckDayUnit(sqlite3_context* ctx, sqlite3_value* v, const char* function) {
  const char* unit = (const char*)sqlite3_value_text(v);
  if (unit && (strcasecmp(unit, "day") == 0 || strcasecmp(unit, "dd") == 0 ||
               strcasecmp(unit, "d") == 0))
    return 1;
  char* msg = sqlite3_mprintf("%s: unit '%s' is not supported, only DAY", function,
                              unit ? unit : "NULL");
  sqlite3_result_error(ctx, msg, -1);
  sqlite3_free(msg);
  return 0;
}

static void ConvertFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  /* The length n of char(n): the code point of a one-character text, or a
     number given directly.  0: no length. */
  int length = 0;
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    length = sqlite3_value_int(argv[0]);
  } else if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const unsigned char* t = sqlite3_value_text(argv[0]);
    if (t && t[0] != 0 && t[0] < 0x80 && t[1] == 0) length = t[0];
  }
  int style = sqlite3_value_int(argv[2]);
  DateTime dt;
  if (!ArgDateTime(ctx, argv[1], "CONVERT", &dt)) return;
  char buf[32];
  switch (style) {
    case 104:
      snprintf(buf, sizeof buf, "%02d.%02d.%04d", dt.day, dt.month, dt.year);
      break;
    case 8:
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
      break;
    case 112:
      snprintf(buf, sizeof buf, "%04d%02d%02d", dt.year, dt.month, dt.day);
      break;
    default: {
      char* msg = sqlite3_mprintf("CONVERT: style %d is not supported", style);
      sqlite3_result_error(ctx, msg, -1);
      sqlite3_free(msg);
      return;
    }
  }
  if (length > 0 && length < (int)sizeof buf) {
    int have = (int)strlen(buf);
    for (int i = have; i < length; ++i) buf[i] = ' ';
    buf[length] = '\0';
  }
  sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

static void DateDiffFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  if (!CheckDayUnit(ctx, argv[0], "DATEDIFF")) return;
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  DateTime a, b;
  if (!ArgDateTime(ctx, argv[1], "DATEDIFF", &a) || !ArgDateTime(ctx, argv[2], "DATEDIFF", &b))
    return;
  sqlite3_result_int64(ctx, DaysFromCivil(b.year, b.month, b.day) -
                                DaysFromCivil(a.year, a.month, a.day));
}

static void DateAddFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  if (!CheckDayUnit(ctx, argv[0], "DATEADD")) return;
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  DateTime dt;
  if (!ArgDateTime(ctx, argv[2], "DATEADD", &dt)) return;
  long long days = DaysFromCivil(dt.year, dt.month, dt.day) + sqlite3_value_int64(argv[1]);
  CivilFromDays(days, &dt.year, &dt.month, &dt.day);
  ResultDateTime(ctx, &dt);
}

static void GetDateFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  (void)argv;
  time_t now = time(NULL);
  struct tm local;
  if (!localtime_r(&now, &local)) {
    sqlite3_result_error(ctx, "GETDATE: local time unavailable", -1);
    return;
  }
  DateTime dt = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
  ResultDateTime(ctx, &dt);
}

/* The test hooks of one connection, freed with it (see the top). */
typedef struct {
  char* trace_file;      /* NULL: no trace */
  long long fail_at;     /* 0: no fault */
  int fail_persist;      /* fail every statement from fail_at on */
  char* fault_log;       /* NULL: no fault log */
  long long statements;  /* statements started so far */
  sqlite3_stmt* doomed;  /* the running statement is to fail (NULL: none) */
  long long doomed_number;
} Hooks;

static void FreeHooks(void* p) {
  Hooks* hooks = (Hooks*)p;
  free(hooks->trace_file);
  free(hooks->fault_log);
  free(hooks);
}

static void AppendLine(const char* file_name, const char* prefix, long long number,
                       const char* text) {
  FILE* f = fopen(file_name, "a");
  if (!f) return;
  if (prefix)
    fprintf(f, "%s %lld %s\n", prefix, number, text);
  else
    fprintf(f, "%s\n", text);
  fclose(f);
}

static int TraceStatement(unsigned type, void* p, void* stmt, void* sql) {
  (void)type;
  Hooks* hooks = (Hooks*)p;
  ++hooks->statements;
  hooks->doomed = NULL;
  if (hooks->trace_file) AppendLine(hooks->trace_file, NULL, 0, (const char*)sql);
  if (hooks->fail_at > 0 &&
      (hooks->statements == hooks->fail_at ||
       (hooks->fail_persist && hooks->statements > hooks->fail_at))) {
    hooks->doomed = (sqlite3_stmt*)stmt;
    hooks->doomed_number = hooks->statements;
  }
  return 0;
}

/* Called within the sqlite3_step that started the doomed statement, at its
   first jump or at the latest when the step returns. */
static int FailDoomedStatement(void* p) {
  Hooks* hooks = (Hooks*)p;
  if (!hooks->doomed) return 0;
  if (hooks->fault_log)
    AppendLine(hooks->fault_log, "fired", hooks->doomed_number, sqlite3_sql(hooks->doomed));
  hooks->doomed = NULL;
  return 1;
}

static void TraceFileFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  (void)argv;
  const Hooks* hooks = (const Hooks*)sqlite3_user_data(ctx);
  if (hooks->trace_file)
    sqlite3_result_text(ctx, hooks->trace_file, -1, SQLITE_TRANSIENT);
  else
    sqlite3_result_null(ctx);
}

static char* EnvCopy(const char* name) {
  const char* value = getenv(name);
  return value && value[0] ? strdup(value) : NULL;
}

/* Installs the hooks the environment asks for (see the top). */
static int InstallHooks(sqlite3* db, char** err) {
  const char* fail_at = getenv("KELVARA_SQL_FAIL_AT");
  const char* trace = getenv("KELVARA_SQL_TRACE");
  int want_fault = fail_at && fail_at[0];
  if (!want_fault && !(trace && trace[0])) return SQLITE_OK;
  long long n = 0;
  if (want_fault) {
    char* end = NULL;
    n = strtoll(fail_at, &end, 10);
    if (*end != '\0' || n < 1) {
      *err = sqlite3_mprintf("KELVARA_SQL_FAIL_AT=%s is not a statement number (1, 2, ...)",
                             fail_at);
      return SQLITE_ERROR;
    }
  }
  Hooks* hooks = (Hooks*)calloc(1, sizeof *hooks);
  if (!hooks) return SQLITE_NOMEM;
  hooks->trace_file = EnvCopy("KELVARA_SQL_TRACE");
  hooks->fault_log = EnvCopy("KELVARA_SQL_FAULT_LOG");
  hooks->fail_at = n;
  const char* persist = getenv("KELVARA_SQL_FAIL_PERSIST");
  hooks->fail_persist = persist && strcmp(persist, "1") == 0;
  /* The hooks are held by a function of the connection, whose destructor
     frees them when the connection closes (also when this call fails). */
  int rc = sqlite3_create_function_v2(db, "kelvara_sql_trace_file", 0, SQLITE_UTF8, hooks,
                                      TraceFileFunc, NULL, NULL, FreeHooks);
  if (rc != SQLITE_OK) return rc;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, hooks);
  if (hooks->fail_at > 0) sqlite3_progress_handler(db, 1, FailDoomedStatement, hooks);
  return SQLITE_OK;
}

/* Attaches the connection's own database file under the schema name the
   statements use, unless that name is attached already. */
static int AttachSchema(sqlite3* db, char** err) {
  const char* file = sqlite3_db_filename(db, "main");
  if (sqlite3_db_filename(db, "VEDIDIVI") != NULL) return SQLITE_OK;
  if (file == NULL || file[0] == '\0') return SQLITE_OK; /* in-memory: nothing to attach */
  char* sql = sqlite3_mprintf("ATTACH DATABASE %Q AS VEDIDIVI", file);
  int rc = sqlite3_exec(db, sql, NULL, NULL, err);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return rc;
  /* The statements write through the attached name: it syncs as the
     connection's own database was set to (the driver's SyncPragma), not at
     SQLite's default for a newly attached file. */
  sqlite3_stmt* level = NULL;
  rc = sqlite3_prepare_v2(db, "PRAGMA main.synchronous", -1, &level, NULL);
  if (rc != SQLITE_OK) return rc;
  int synchronous = sqlite3_step(level) == SQLITE_ROW ? sqlite3_column_int(level, 0) : -1;
  sqlite3_finalize(level);
  if (synchronous < 0) return SQLITE_OK;
  sql = sqlite3_mprintf("PRAGMA VEDIDIVI.synchronous = %d", synchronous);
  rc = sqlite3_exec(db, sql, NULL, NULL, err);
  sqlite3_free(sql);
  return rc;
}

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_extension_init(sqlite3* db, char** err, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function(db, "convert", 3, pure, NULL, ConvertFunc, NULL, NULL);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "datediff", 3, pure, NULL, DateDiffFunc, NULL, NULL);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "dateadd", 3, pure, NULL, DateAddFunc, NULL, NULL);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, NULL, GetDateFunc, NULL, NULL);
  if (rc == SQLITE_OK) rc = AttachSchema(db, err);
  if (rc == SQLITE_OK) rc = InstallHooks(db, err);
  return rc;
}
