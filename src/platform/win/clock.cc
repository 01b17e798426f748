#include "platform/clock.h"

#include <windows.h>

#include "platform/real_clock.h"

namespace kelvara {

std::time_t CurrentTime() { return std::time(nullptr); }

void LocalTime(std::time_t t, std::tm& out) {
  if (localtime_s(&out, &t) != 0) out = std::tm{};
}

void UtcTime(std::time_t t, std::tm& out) {
  if (gmtime_s(&out, &t) != 0) out = std::tm{};
}

std::time_t MakeLocalTime(std::tm& t) { return std::mktime(&t); }

namespace {

// Setting the clock needs the system-time privilege, which an administrator's
// token holds but has switched off; switch it on for this process.
void EnableSystemTimePrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &privileges.Privileges[0].Luid))
    (void)AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);  // SetSystemTime reports
  CloseHandle(token);
}

}  // namespace

// UTC from the calendar time, so the local time is read by the same rules
// (TZ included) as every other local time of the program.
bool SetRealClock(std::time_t when) {
  std::tm utc{};
  if (gmtime_s(&utc, &when) != 0) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(utc.tm_year + 1900);
  st.wMonth = static_cast<WORD>(utc.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  st.wDay = static_cast<WORD>(utc.tm_mday);
  st.wHour = static_cast<WORD>(utc.tm_hour);
  st.wMinute = static_cast<WORD>(utc.tm_min);
  st.wSecond = static_cast<WORD>(utc.tm_sec);
  EnableSystemTimePrivilege();
  return SetSystemTime(&st) != 0;
}

}  // namespace kelvara
