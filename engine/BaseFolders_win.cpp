// The machine's folders that an install script's base folder can name.
#include "engine/BaseFolders.h"

#include <shlobj.h>

bool SpecialBaseFolder(BaseFolder type, wchar_t (&folder)[MAX_PATH]) {
    folder[0] = L'\0';
    // -1 marks a type without a folder here; CSIDL values are not negative, so the check below
    // skips the Windows call for it.
    int csidl = type == BaseFolder::ProgramFiles      ? CSIDL_PROGRAM_FILES
                : type == BaseFolder::ApplicationData ? CSIDL_APPDATA
                : type == BaseFolder::WindowsDir      ? CSIDL_WINDOWS
                                                      : -1;
    if (csidl < 0 || !SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
        // Emptied again because the failed call may have written to the buffer.
        folder[0] = L'\0';
        return false;
    }
    return true;
}
