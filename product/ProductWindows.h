// The running programs of the maker, found by their top-level windows' classes: the installer and
// the uninstaller ask them to let go of their files before they change or remove them.
#pragma once
#include <windows.h>

// Asks a window to close its program; the maker's programs answer it by ending.
const UINT kProductCloseMessage = WM_USER + 100;

// Posts kProductCloseMessage to the first window of each of the maker's classes.
void AskProductWindowsToClose();
// True while a window of one of those classes is open.
bool AnyProductWindowOpen();
