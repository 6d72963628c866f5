// Writes a .lnk file through the shell-link object (IShellLinkW + IPersistFile).
#include "platform/Shortcut.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "platform/AutoWin.h"

bool CreateShortcut(const wchar_t* linkPath, const wchar_t* target, const wchar_t* workingDir, const wchar_t* arguments,
                    int showCmd, const wchar_t* iconPath, int iconIndex) {
    HRESULT init = CoInitialize(nullptr);
    if (FAILED(init))
        return false;
    // Declared before the interfaces so it runs after both are released. S_FALSE counts too and
    // needs its CoUninitialize, or the caller's own would no longer end COM on the thread.
    AutoCoUninitialize uninitialize;
    // S_FALSE: the caller already initialised COM on this thread, which this function refuses.
    if (init != S_OK)
        return false;

    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid());
    if (FAILED(hr))
        return false;
    if (FAILED(link->SetPath(target)))
        return false;
    // An empty text means "no arguments" to the shell-link object everywhere; null is not accepted by all versions.
    if (FAILED(link->SetArguments(arguments ? arguments : L"")))
        return false;
    if (FAILED(link->SetWorkingDirectory(workingDir)))
        return false;
    if (FAILED(link->SetIconLocation(iconPath, iconIndex)))
        return false;
    if (FAILED(link->SetShowCmd(showCmd)))
        return false;

    // The file is written only here, so a failure above leaves no shortcut behind.
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.putVoid())))
        return false;
    return SUCCEEDED(file->Save(linkPath, TRUE));
}
