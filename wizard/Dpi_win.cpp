// Sizes at the screen's DPI, and the icons loaded at the size that DPI needs.
#include "wizard/Dpi.h"

#include "wizard/Wizard.h"

namespace {

const int kHeaderPictureAt96 = 48;

// Windows 10 1607 and later; looked up, since the installer also runs on Windows 7.
template <typename Function> Function User32Function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int SystemMetricForDpi(int index, UINT dpi) {
    typedef int(WINAPI * GetSystemMetricsForDpiProc)(int, UINT);
    static const auto forDpi = User32Function<GetSystemMetricsForDpiProc>("GetSystemMetricsForDpi");
    return forDpi ? forDpi(index, dpi) : GetSystemMetrics(index);
}

// An image of the group at size pixels; Windows picks the image nearest in size. Windows XP cannot
// decode the PNG images above 48 pixels, so there the 48-pixel one is taken instead.
HICON LoadGroupIcon(int group, int size) {
    HANDLE icon = LoadImageW(g_hInstance, MAKEINTRESOURCEW(group), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    if (!icon && size > kHeaderPictureAt96)
        icon = LoadImageW(g_hInstance, MAKEINTRESOURCEW(group), IMAGE_ICON, kHeaderPictureAt96, kHeaderPictureAt96,
                          LR_DEFAULTCOLOR);
    return static_cast<HICON>(icon);
}

} // namespace

UINT ScreenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT WindowDpi(HWND window) {
    typedef UINT(WINAPI * GetDpiForWindowProc)(HWND);
    static const auto forWindow = User32Function<GetDpiForWindowProc>("GetDpiForWindow");
    UINT dpi = forWindow ? forWindow(window) : 0;
    return dpi ? dpi : ScreenDpi();
}

int ScaleForDpi(int pixelsAt96, UINT dpi) {
    return MulDiv(pixelsAt96, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The icons live as long as the process, like the fonts.
void SetWindowIcons(HWND window) {
    const UINT dpi = WindowDpi(window);
    SendMessageW(window, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadGroupIcon(IDI_GLOWDEX, SystemMetricForDpi(SM_CXICON, dpi))));
    SendMessageW(window, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(LoadGroupIcon(IDI_GLOWDEX, SystemMetricForDpi(SM_CXSMICON, dpi))));
}

// The control keeps its top left corner and takes the picture's size.
void ShowHeaderPicture(HWND dialog, int controlId) {
    HICON picture = LoadGroupIcon(IDI_HEADER, ScaleForDpi(kHeaderPictureAt96, WindowDpi(dialog)));
    if (picture)
        SendDlgItemMessageW(dialog, controlId, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
}
