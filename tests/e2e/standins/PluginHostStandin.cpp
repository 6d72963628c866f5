// A stand-in for a program that hosts the product's plug-in: it loads the library named on its
// command line and keeps it loaded, showing a window, until that window is closed. Started with
// "/refuse " before the library, it refuses to close when asked, as a program with unsaved work
// would; only ending it by force ends it then.
#include <windows.h>

#include <cwchar>

namespace {

bool g_refuses = false;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && g_refuses)
        return 0;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // Loaded as a program loads its plug-in: mapped as an image, which keeps the file from being
    // deleted while it stays loaded.
    const wchar_t kRefuse[] = L"/refuse ";
    if (wcsncmp(commandLine, kRefuse, 8) == 0) {
        g_refuses = true;
        commandLine += 8;
    }
    if (!LoadLibraryW(commandLine))
        return 2;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"GlowdexPluginHostStandin";
    if (!RegisterClassExW(&wc))
        return 1;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Stand-in plug-in host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 240, 120, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
