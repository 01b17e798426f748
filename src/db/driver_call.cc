/*
 * Runs a connection's waiting ODBC calls on one worker thread while the run's thread waits in
 * slices and watches for a stop signal. DriverThread::Begin hands a call over through the shared
 * State, RunDriverThread makes the call and stores its code, and WaitFor picks the code up.
 * Because the State is shared, an abandoned, detached thread keeps it alive after the DriverThread
 * lets go. DriverCall ties these together: it refuses calls on an abandoned connection or after
 * the clean-up's deadline, shows the wait notice, waits, and on a stop cancels or abandons the
 * call. It then fills and reports db.Diag for a failed code.
 */
#include "db/driver_call.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/job.h"
#include "base/text.h"
#include "base/wait_notice.h"
#include "db/db_context.h"
#include "platform/stop.h"

namespace kelvara {

using Clock = std::chrono::steady_clock;

// Every field is used under mutex. The condition variable is signalled when a call is handed over,
// when it returns, and on quit.
struct DriverThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<SQLRETURN()> call;
  bool has_call = false;  // handed over, not yet taken by the thread
  bool pending = false;   // handed over, not yet returned
  bool quit = false;
  SQLRETURN rc = SQL_SUCCESS;
  std::thread thread;
};

namespace {

// After quit the thread still makes a call already handed over, because it only leaves when
// has_call is false.
void RunDriverThread(std::shared_ptr<DriverThread::State> state) {
  for (;;) {
    std::function<SQLRETURN()> call;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->quit || state->has_call; });
      if (!state->has_call) return;
      // The call is moved out under the lock and made without it, so WaitFor and the cancel can
      // proceed while the driver is busy.
      call = std::move(state->call);
      state->has_call = false;
    }
    SQLRETURN rc = call();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->rc = rc;
      state->pending = false;
    }
    state->changed.notify_all();
  }
}

// The program's own diagnostic record.
void OwnDiag(DbContext& db, const char* state, const std::string& message) {
  db.Diag = SqlDiagRecord{state, message, 0};
}

// The clean-up's end is set once a stop is known.
void NoteStop(DbContext& db) {
  // Only the first stop seen during the clean-up sets the deadline, and later calls keep it; a
  // stop noted at time 0 gives a deadline at 750 ms.
  if (db.StopCleanUp && !db.StopDeadline && StopSignal() != 0)
    db.StopDeadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
}

// What the notice of a long wait says the call waits for; empty without a
// notice.  The bound is the login time-out of a connect, the statement's
// query time-out otherwise (0 when the driver does not tell it).
std::string Awaited(DbContext& db, bool connect, SQLHANDLE handle, std::string_view awaited,
                    int64_t& limit_ms) {
  // limit_ms is reset on every path, and no text is built when there is no wait notice.
  limit_ms = 0;
  if (!db.Out || !db.Out->wait_notice()) return std::string();
  if (connect) {
    limit_ms = static_cast<int64_t>(db.LoginTimeoutSeconds) * 1000;
    return "the connection to the database \"" + db.Dsn + "\"";
  }
  SQLULEN seconds = 0;
  // Reads the time-out the statement carries; a failed read leaves 0.
  if (SQL_SUCCEEDED(SQLGetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, &seconds, SQL_IS_UINTEGER,
                                   nullptr)))
    limit_ms = static_cast<int64_t>(seconds) * 1000;
  if (!awaited.empty()) return "the database " + std::string(awaited);
  const std::string& text = db.SqlStatementText;
  // The first word runs from the first non-blank up to the next blank, for example "SELECT" from "
  // SELECT a"; a text of blanks gives an empty word.
  const size_t start = text.find_first_not_of(' ');
  const std::string word =
      start == std::string::npos ? std::string() : text.substr(start, text.find(' ', start) - start);
  return "the database to answer " + word;
}

}  // namespace

DriverThread::~DriverThread() {
  // A DriverThread never begun, or one abandoned, has no state and nothing to join.
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->quit = true;
  }
  state_->changed.notify_all();
  // The join waits for a call still running to return.
  if (state_->thread.joinable()) state_->thread.join();
}

void DriverThread::Begin(std::function<SQLRETURN()> call) {
  if (!state_) {
    state_ = std::make_shared<State>();
    StartWithoutStopSignals([this] { state_->thread = std::thread(RunDriverThread, state_); });
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The previous call must have returned; DriverCall ensures this by waiting before it returns,
    // or by abandoning the thread.
    state_->call = std::move(call);
    state_->has_call = true;
    state_->pending = true;
  }
  state_->changed.notify_all();
}

bool DriverThread::WaitFor(int ms, SQLRETURN& rc) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Waits on pending, not has_call, so true means the call has returned, not merely been taken.
  if (!state_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return !state_->pending; }))
    return false;
  rc = state_->rc;
  return true;
}

void DriverThread::Abandon() {
  if (!state_) return;
  // DriverCall never calls Begin on db.Driver again once db.Abandoned is set.
  state_->thread.detach();
  state_.reset();
}

void BeginStopCleanUp(DbContext& db) {
  db.StopCleanUp = true;
  NoteStop(db);
}

SQLRETURN DriverCall(DbContext& db, SQLSMALLINT handle_type, SQLHANDLE handle,
                     std::function<SQLRETURN()> call, std::string_view awaited) {
  const bool connect = handle_type == SQL_HANDLE_DBC;
  if (db.Abandoned) {
    // Reported when it was given up.
    OwnDiag(db, "08S01", "Verbindung aufgegeben");
    return SQL_ERROR;
  }
  // Outside the clean-up, a stop already signalled throws before the call is made. During the
  // clean-up, the call is refused once the deadline has passed.
  if (!db.StopCleanUp) {
    ThrowIfStopped();
  } else {
    NoteStop(db);
    if (db.StopDeadline && Clock::now() >= *db.StopDeadline) {
      OwnDiag(db, "HY008", StrFormat("nach Signal %d nicht mehr ausgefuehrt", StopSignal()));
      ReportDiag(db, connect);
      return SQL_ERROR;
    }
  }

  int64_t limit_ms = 0;
  std::string what = Awaited(db, connect, handle, awaited, limit_ms);
  WaitScope wait(db.Out ? db.Out->wait_notice() : nullptr, std::move(what), limit_ms);
  db.Driver.Begin(std::move(call));
  SQLRETURN rc = SQL_ERROR;
  for (;;) {
    // Each slice ends either with the call's code or with a tick of the notice and a look at the
    // stop flag.
    if (db.Driver.WaitFor(kSliceMs, rc)) break;
    wait.Tick();
    const int signal = StopSignal();
    if (signal == 0) continue;
    if (db.StopCleanUp) {
      NoteStop(db);
      // NoteStop has just set the deadline if it was missing, so the dereference holds.
      if (Clock::now() < *db.StopDeadline) continue;
    }
    wait.End();
    // Stopped: cancel the statement, or give up the connect (it cannot be
    // cancelled), or give up a statement the driver does not end.
    bool returned = false;
    // A connect gets no cancel and is abandoned at once; a statement gets kCancelGraceMs to return
    // after SQLCancel.
    if (!connect) {
      (void)SQLCancel(handle);
      returned = db.Driver.WaitFor(kCancelGraceMs, rc);
    }
    if (!returned) {
      db.Driver.Abandon();
      // From here every DriverCall, AllocStatement, Statement destructor and DbDisconnect on this
      // context leaves the connection alone.
      db.Abandoned = true;
      OwnDiag(db, "HY008",
              StrFormat("nach Signal %d abgebrochen, der Treiber antwortet nicht: Verbindung aufgegeben",
                        signal));
    } else {
      OwnDiag(db, "HY008", StrFormat("nach Signal %d abgebrochen", signal));
    }
    ReportDiag(db, connect);
    // The first stop throws and switches to clean-up mode; a stop during the clean-up only returns
    // SQL_ERROR.
    if (!db.StopCleanUp) {
      BeginStopCleanUp(db);
      throw RunStopped{signal};
    }
    return SQL_ERROR;
  }
  wait.End();

  // SQL_NO_DATA, the end of a fetch, passes here and is not reported.
  if (CallSucceeded(rc)) return rc;
  // Only SQL_ERROR has a driver record to fetch; other failing codes, such as SQL_INVALID_HANDLE,
  // get the program's own record naming the code.
  if (rc == SQL_ERROR)
    SQL_Diag(db, handle_type, handle);
  else
    OwnDiag(db, "HY000", StrFormat("ODBC-Rueckgabewert %d", static_cast<int>(rc)));
  ReportDiag(db, connect);
  return rc;
}

}  // namespace kelvara
