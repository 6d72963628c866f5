// The shell's folder browser, for a folder of the file system.
#pragma once
#include <windows.h>

enum class FolderChoice {
    Chosen,     // folder holds the chosen folder's path
    Closed,     // closed without a choice, or by the stop request; folder is untouched
    NotAFolder, // a virtual item (the control panel, a network neighbourhood); folder is ""
};

// Shows the browser modal to owner (null: none), titled title, opened on initial (null: the
// browser's own start). COM is initialised for the call when the thread has not done so. A stop
// request (null: none) set while it is open closes it within about a tenth of a second, as Cancel
// would; one set before the call shows nothing. shown (null: not wanted) holds the browser's
// window while it is open, null before and after, so that another thread can watch whether it
// still answers.
FolderChoice BrowseForFolderPath(HWND owner, const wchar_t* title, const wchar_t* initial, wchar_t (&folder)[MAX_PATH],
                                 const char* stopRequest = nullptr, HWND volatile* shown = nullptr);

// Called on the browser's thread each time its selection changes, where the shell reads the
// chosen folder; tests stand in there for a network folder that stops answering. Null in the
// product.
extern void (*g_folderSelectedHook)(HWND browser);
