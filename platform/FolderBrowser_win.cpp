// The shell's folder browser.
#include "platform/FolderBrowser.h"

#include <shlobj.h>

#include "platform/AutoWin.h"
#include "platform/Wait.h"

void (*g_folderSelectedHook)(HWND browser) = nullptr;

namespace {

const UINT_PTR kStopWatch = 1;
const UINT kStopWatchMs = 100;

struct BrowseContext {
    const wchar_t* initial;
    const char* stopRequest;
    HWND volatile* shown;
};

// The browser runs its own modal loop on this thread, so its stop request is looked at by a timer
// of its window: the loop dispatches it like any other message.
thread_local const char* t_stopRequest = nullptr;

void CALLBACK CloseWhenStopped(HWND browser, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
    if (!StopRequested(t_stopRequest))
        return;
    KillTimer(browser, timer);
    PostMessageW(browser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Opens the browser on the folder given, not on its own start, and watches the stop request.
int CALLBACK OnBrowserEvent(HWND browser, UINT message, LPARAM /*lParam*/, LPARAM data) {
    const auto* context = reinterpret_cast<const BrowseContext*>(data);
    if (message == BFFM_SELCHANGED && g_folderSelectedHook)
        g_folderSelectedHook(browser);
    if (message != BFFM_INITIALIZED || !context)
        return 0;
    if (context->shown)
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(context->shown), browser);
    if (context->initial)
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(context->initial));
    if (context->stopRequest)
        SetTimer(browser, kStopWatch, kStopWatchMs, CloseWhenStopped);
    return 0;
}

} // namespace

FolderChoice BrowseForFolderPath(HWND owner, const wchar_t* title, const wchar_t* initial, wchar_t (&folder)[MAX_PATH],
                                 const char* stopRequest, HWND volatile* shown) {
    if (StopRequested(stopRequest))
        return FolderChoice::Closed;
    HRESULT initialised = CoInitialize(nullptr);
    AutoCoUninitialize balance(SUCCEEDED(initialised));
    BrowseContext context = {initial, stopRequest, shown};
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.lpszTitle = title;
    browse.lpfn = OnBrowserEvent;
    browse.lParam = reinterpret_cast<LPARAM>(&context);
    const char* outer = t_stopRequest;
    t_stopRequest = stopRequest;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    t_stopRequest = outer;
    if (shown)
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(shown), nullptr);
    if (!item)
        return FolderChoice::Closed;
    wchar_t path[MAX_PATH] = L"";
    bool onDisk = SHGetPathFromIDListW(item, path) && path[0];
    CoTaskMemFree(item);
    lstrcpynW(folder, onDisk ? path : L"", MAX_PATH);
    return onDisk ? FolderChoice::Chosen : FolderChoice::NotAFolder;
}
