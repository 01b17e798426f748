// Windows only: the event object the stop handler sets (platform/stop.h),
// for the waits of the Windows platform layer.
#ifndef KELVARA_PLATFORM_WIN_STOP_EVENT_H_
#define KELVARA_PLATFORM_WIN_STOP_EVENT_H_

#include <windows.h>

namespace kelvara::win {

// A manual-reset event, set once a stop came; null when the handlers are not
// installed.
HANDLE StopEvent();

}  // namespace kelvara::win

#endif  // KELVARA_PLATFORM_WIN_STOP_EVENT_H_
