#include "platform/process.h"

#include <windows.h>

#include <cstdio>

#include "platform/stop.h"
#include "platform/win/stop_event.h"
#include "platform/win/wide.h"

namespace kelvara {

namespace {

// Closes a handle when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

// An inheritable copy of one of the caller's standard handles (null when the
// caller has none).
HANDLE InheritableCopy(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// Ends every process of the job and waits until they are gone (bounded, in
// case the system cannot say), so none is left to go on writing files.
void EndJob(HANDLE job, HANDLE child) {
  TerminateJobObject(job, 1);
  WaitForSingleObject(child, INFINITE);
  for (int i = 0; i < 500; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr) ||
        info.ActiveProcesses == 0)
      return;
    Sleep(10);
  }
}

ChildStatus NotStarted(DWORD error) {
  ChildStatus st;
  st.error = static_cast<int>(error);
  return st;
}

}  // namespace

ChildStatus RunChild(const std::vector<std::string>& argv, int timeout_ms) {
  if (argv.empty() || argv[0].empty()) return NotStarted(ERROR_FILE_NOT_FOUND);
  if (StopSignal() != 0) {
    ChildStatus st;
    st.outcome = ChildStatus::Outcome::kStopped;
    return st;
  }
  std::fflush(stdout);
  std::fflush(stderr);

  // The job ends every process in it when its last handle closes: on a
  // time-out, and when this process ends for whatever reason.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return NotStarted(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits))
    return NotStarted(GetLastError());

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
  Handle out(InheritableCopy(STD_OUTPUT_HANDLE));
  Handle err(InheritableCopy(STD_ERROR_HANDLE));

  // Only these three handles are inherited.
  HANDLE inherited[3];
  DWORD inherited_count = 0;
  for (HANDLE h : {null_in.get(), out.get(), err.get()})
    if (h) inherited[inherited_count++] = h;
  SIZE_T attribute_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::string attribute_buffer(attribute_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  bool have_list = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) != 0;
  if (have_list && inherited_count > 0 &&
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(attributes);
    have_list = false;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = have_list ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = out.get();
  startup.StartupInfo.hStdError = err.get();
  if (have_list) startup.lpAttributeList = attributes;

  // The program is argv[0] itself, relative to the working directory (no
  // search along PATH, as exec on POSIX); the child splits the command
  // line back into argv.  CreateProcessW may write into the buffer.
  std::wstring program = win::Widen(argv[0]);
  std::wstring line = win::Widen(QuoteCommandLine(argv));
  line.push_back(L'\0');
  PROCESS_INFORMATION process{};
  // A process group of its own: the console's Ctrl+C reaches only this
  // program, which then ends the child's job itself.
  DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                nullptr, &startup.StartupInfo, &process);
  DWORD start_error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(attributes);
  if (!started) return NotStarted(start_error);
  Handle child(process.hProcess);
  Handle thread(process.hThread);
  // Into the job before it runs, so nothing it starts escapes the job.
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    DWORD error = GetLastError();
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
    return NotStarted(error);
  }
  ResumeThread(thread.get());

  ChildStatus st;
  // The child's end, the time limit or a stop, whichever comes first.
  HANDLE waits[2] = {child.get(), win::StopEvent()};
  DWORD count = waits[1] ? 2 : 1;
  DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  DWORD waited = WaitForMultipleObjects(count, waits, FALSE, limit);
  const bool stopped = StopSignal() != 0;
  if (waited != WAIT_OBJECT_0 || stopped) {
    if (waited == WAIT_FAILED) st.error = static_cast<int>(GetLastError());
    EndJob(job.get(), child.get());
    st.outcome = stopped                  ? ChildStatus::Outcome::kStopped
                 : waited == WAIT_TIMEOUT ? ChildStatus::Outcome::kTimedOut
                                          : ChildStatus::Outcome::kWaitFailed;
    return st;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(child.get(), &code)) {
    st.error = static_cast<int>(GetLastError());
    st.outcome = ChildStatus::Outcome::kWaitFailed;
    return st;
  }
  st.outcome = ChildStatus::Outcome::kExited;
  st.exit_code = static_cast<int>(code);
  return st;
}

}  // namespace kelvara
