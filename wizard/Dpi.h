// Sizes at the screen's DPI: the wizard is declared DPI-aware, so Windows no longer stretches it as a
// bitmap and every size given in pixels must follow the DPI itself.
#pragma once
#include <windows.h>

// The DPI a window is shown at (its monitor's under per-monitor awareness, else the system's).
UINT WindowDpi(HWND window);
// The DPI of the primary screen, for what is made before any window exists.
UINT ScreenDpi();
// A length given for 96 DPI, at dpi.
int ScaleForDpi(int pixelsAt96, UINT dpi);

// The frame's window icons (big and small) from icon group 100 at the sizes the window's DPI asks for.
void SetWindowIcons(HWND window);
// The picture of icon group 101 in an SS_ICON control, 48 pixels at 96 DPI and an image of its own
// size at any other DPI, so it is never stretched.
void ShowHeaderPicture(HWND dialog, int controlId);
