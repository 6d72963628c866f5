// The stop-aware pause.
#include "platform/Wait.h"

#include <algorithm>

void WaitUnlessStopped(DWORD milliseconds, const char* stopRequest) {
    // Short steps against the performance counter: the pause is never cut short by the coarse
    // tick of Sleep, and a stop request ends it within one step.
    const DWORD kStep = 10;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    while (!StopRequested(stopRequest)) {
        QueryPerformanceCounter(&now);
        LONGLONG elapsed = (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
        if (elapsed >= milliseconds)
            return;
        Sleep(static_cast<DWORD>(std::min<LONGLONG>(milliseconds - elapsed, kStep)));
    }
}
