/*
 * Looks up top-level windows by one shared class list, so asking and checking cover the same
 * classes.
 */
#include "product/ProductWindows.h"

namespace {

const wchar_t* const kProductClasses[] = {L"Morvane", L"TNimbrel", L"Glowdex"};

} // namespace

void AskProductWindowsToClose() {
    for (const wchar_t* name : kProductClasses) {
        // Posting does not wait for the program to act, so its window may still be open on return.
        if (HWND window = FindWindowW(name, nullptr))
            PostMessageW(window, kProductCloseMessage, 0, 0);
    }
}

bool AnyProductWindowOpen() {
    for (const wchar_t* name : kProductClasses) {
        if (FindWindowW(name, nullptr))
            return true;
    }
    return false;
}
