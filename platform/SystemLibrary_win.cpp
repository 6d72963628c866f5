// Loading libraries from the system folder only, also for the DLLs loaded on their first call.
#include "platform/SystemLibrary.h"

#include <delayimp.h>

// Windows 7 has the call only with its loader update (KB2533623), hence the lookup. Without it,
// SetDllDirectoryW(L"") takes only the current folder out of the search; the program's folder
// stays first for a DLL the system itself loads later by its bare name, which nothing here can
// change. Every load of ours goes through LoadSystemLibrary, by full path.
void RestrictLibrarySearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto restrict = reinterpret_cast<SetDefaultDllDirectoriesProc>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (!restrict || !restrict(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

// Without the loader update the flag is refused as invalid, and the full path is used. The altered
// search takes what that library imports from its own folder, the system folder, first: the
// plain search would look beside the program before the system folder.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || static_cast<int>(length) + 1 + lstrlenW(name) >= MAX_PATH)
        return nullptr;
    lstrcatW(path, L"\\");
    lstrcatW(path, name);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

namespace {

// MinGW's delay-load helper asks this hook before it loads a DLL on its first call
// (cmake/DelayImport.cmake). Left to itself it would call LoadLibraryA, which without the loader
// update still searches the program's own folder. A DLL the system folder does not hold ends the
// process as a missing import would: never the search of the other folders.
FARPROC WINAPI LoadDelayedFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary)
        return nullptr;
    wchar_t name[MAX_PATH];
    HMODULE module = nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, info->szDll, -1, name, MAX_PATH) > 0)
        module = LoadSystemLibrary(name);
    if (!module) {
        info->dwLastError = GetLastError();
        ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
        RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    }
    return reinterpret_cast<FARPROC>(module);
}

} // namespace

// Defined in this file, which every program of ours links for RestrictLibrarySearch, so the linker
// takes it instead of the runtime's empty default.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadDelayedFromSystemFolder;
}
