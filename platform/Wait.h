// Pauses of a run that a stop request cuts short.
#pragma once
#include <windows.h>

// A pause of a run; stopRequest (null: none) is the run's stop request.
typedef void (*TWaitProc)(DWORD milliseconds, const char* stopRequest);

// Waits milliseconds, or less when the stop request is set meanwhile, so a stopped run never
// waits out its fixed pauses. With a null stopRequest it is a plain wait.
void WaitUnlessStopped(DWORD milliseconds, const char* stopRequest);

// Whether the stop request (null: none) is set; it is set by another thread without a lock.
inline bool StopRequested(const char* stopRequest) {
    return stopRequest && *static_cast<const volatile char*>(stopRequest) != 0;
}
