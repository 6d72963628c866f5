// The shell's folder browser.
#include "platform/FolderBrowser.h"

#include <shlobj.h>

#include "platform/AutoWin.h"

namespace {

// The browser opens on the folder given, not on its own start.
int CALLBACK OpenOnInitial(HWND browser, UINT message, LPARAM /*lParam*/, LPARAM data) {
    if (message == BFFM_INITIALIZED && data)
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

FolderChoice BrowseForFolderPath(HWND owner, const wchar_t* title, const wchar_t* initial, wchar_t (&folder)[MAX_PATH]) {
    HRESULT initialised = CoInitialize(nullptr);
    AutoCoUninitialize balance(SUCCEEDED(initialised));
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.lpszTitle = title;
    if (initial) {
        browse.lpfn = OpenOnInitial;
        browse.lParam = reinterpret_cast<LPARAM>(initial);
    }
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    if (!item)
        return FolderChoice::Closed;
    wchar_t path[MAX_PATH] = L"";
    bool onDisk = SHGetPathFromIDListW(item, path) && path[0];
    CoTaskMemFree(item);
    lstrcpynW(folder, onDisk ? path : L"", MAX_PATH);
    return onDisk ? FolderChoice::Chosen : FolderChoice::NotAFolder;
}
