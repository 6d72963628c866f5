// Makes a .lnk with the shell-link object (IShellLinkW + IPersistStream) and writes it through handles.
#include "platform/Shortcut.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "platform/AutoWin.h"
#include "platform/SafeFile.h"

namespace {

struct Bytes {
    const void* data;
    DWORD size;
};

bool WriteBytes(HANDLE file, const void* context) {
    const Bytes& bytes = *static_cast<const Bytes*>(context);
    DWORD written = 0;
    return WriteFile(file, bytes.data, bytes.size, &written, nullptr) && written == bytes.size;
}

} // namespace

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

    // The shortcut is made in memory and written by this program, not by the shell-link object,
    // so its folder (the user's desktop or Start menu, which the user can write) is walked by
    // handle and a link planted under its name is replaced, never written through. The file is
    // written only here, so a failure above leaves no shortcut behind.
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    if (FAILED(link->QueryInterface(IID_IPersistStream, persist.putVoid())) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) || FAILED(persist->Save(stream.get(), TRUE)))
        return false;
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream.get(), &memory)))
        return false;
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 0x100000)
        return false;
    Bytes bytes = {GlobalLock(memory), static_cast<DWORD>(stat.cbSize.QuadPart)};
    if (!bytes.data)
        return false;
    const DWORD error = WriteWholeFile(linkPath, WriteBytes, &bytes, ShellAnchors());
    GlobalUnlock(memory);
    return error == ERROR_SUCCESS;
}
