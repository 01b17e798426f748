#include "platform/process.h"

#include <windows.h>

#include <cstdio>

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

ChildStatus NotStarted(DWORD error) {
  ChildStatus st;
  st.error = static_cast<int>(error);
  return st;
}

}  // namespace

ChildStatus RunChild(std::string_view command_line, int timeout_ms) {
  std::vector<std::string> args = SplitCommandLine(command_line);
  if (args.empty() || args[0].empty()) return NotStarted(ERROR_FILE_NOT_FOUND);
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

  // The system reads the program from the command line itself, relative to
  // the working directory and without case; CreateProcessW may write into
  // the buffer.
  std::wstring line = win::Widen(command_line);
  line.push_back(L'\0');
  PROCESS_INFORMATION process{};
  DWORD flags = CREATE_SUSPENDED | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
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
  DWORD waited = WaitForSingleObject(child.get(), timeout_ms < 0 ? INFINITE
                                                                 : static_cast<DWORD>(timeout_ms));
  if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) {
    if (waited == WAIT_FAILED) st.error = static_cast<int>(GetLastError());
    TerminateJobObject(job.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
    st.outcome = waited == WAIT_TIMEOUT ? ChildStatus::Outcome::kTimedOut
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
