// Driver calls that wait: bounded, and ended by a stop signal (D17).
//
// The ODBC calls that can wait on the server (the connect, a statement's
// execution, a fetch) run on a thread of their own, the driver thread, one
// per connection and kept for the connection's life.  The run's thread hands
// the call over and waits for it in slices of kSliceMs, looking at the stop
// flag (platform/stop.h) between slices; nothing else of the program runs
// meanwhile, so the handles are only ever used by one thread at a time,
// except for the cancel.
//
// A stop signal during such a wait:
//   - a statement is cancelled (SQLCancel on the run's thread, the ODBC way
//     to end a statement running on another thread); when the driver does
//     not return within kCancelGraceMs (a driver that ignores the cancel, a
//     server that does not answer it) the connection is given up;
//   - a connect cannot be cancelled and is given up at once;
// then RunStopped is thrown, as at any other wait of the run.  A connection
// given up is never touched again: its thread stays in the driver until the
// process ends, and every later call on it fails at once (-1).
//
// After the stop the run cleans up (status code, end mark): the database
// calls of the clean-up (BeginStopCleanUp) no longer throw, and together
// they get kStopGraceMs from the stop; a call still waiting then is
// cancelled, and a call begun after it is not made.  So a stop ends the run
// within about a second, and the row gets its end mark when the database can
// still be written.
#ifndef KELVARA_DB_DRIVER_CALL_H_
#define KELVARA_DB_DRIVER_CALL_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/odbc.h"

namespace kelvara {

struct DbContext;

constexpr int kSliceMs = 50;
constexpr int kCancelGraceMs = 250;
constexpr int kStopGraceMs = 750;

// The thread that makes a connection's waiting driver calls.
class DriverThread {
 public:
  DriverThread() = default;
  // Ends the thread; a thread still in the driver (a connection given up) is
  // left to the end of the process.
  ~DriverThread();
  DriverThread(const DriverThread&) = delete;
  DriverThread& operator=(const DriverThread&) = delete;

  struct State;

  // Starts `call` on the thread (started on first use).
  void Begin(std::function<SQLRETURN()> call);
  // Waits at most `ms` for the call begun last; true when it returned, with
  // its code in `rc`.
  bool WaitFor(int ms, SQLRETURN& rc);
  // Leaves a call that does not return to itself: the thread is detached.
  void Abandon();

 private:
  std::shared_ptr<State> state_;
};

// Runs `call` on the connection's driver thread and waits for it as above.
// `handle` is the statement the call works on (SQL_HANDLE_STMT: cancelled on
// a stop) or the connection (SQL_HANDLE_DBC: a connect, given up on a stop).
// Returns the call's code.  Every code but SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO and SQL_NO_DATA is a failure: db.Diag then holds the
// handle's first diagnostic record (or one of the program's own: HY008 for
// a call cancelled or given up during the clean-up after a stop, or not
// made any more; 08S01 on a connection given up before), and it is reported
// (ReportDiag), once.  Throws RunStopped when a stop came before or during
// the call (not during the clean-up).  `awaited` completes the wait notice's
// "waiting for the database ..." of a statement call; empty: "to answer"
// and the statement's first word.
SQLRETURN DriverCall(DbContext& db, SQLSMALLINT handle_type, SQLHANDLE handle,
                     std::function<SQLRETURN()> call, std::string_view awaited = {});

// True for the codes DriverCall does not count as failures.
inline bool CallSucceeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

// The clean-up after a stop begins: database calls no longer throw, and
// they end at the latest kStopGraceMs after the first of these calls, or
// after the stop if it comes later.  Also for the last database call of a
// run that was not stopped (the end mark's second attempt).
void BeginStopCleanUp(DbContext& db);

}  // namespace kelvara

#endif  // KELVARA_DB_DRIVER_CALL_H_
