// Waits for a condition with a deadline: tests wait for what they expect, never for a fixed time.
#pragma once
#include <windows.h>

// Polls cond until it holds; false when the deadline passes first.
template <class Cond> bool WaitUntil(Cond cond, DWORD timeoutMs = 5000) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!cond()) {
        if (GetTickCount64() > deadline)
            return false;
        Sleep(1);
    }
    return true;
}
