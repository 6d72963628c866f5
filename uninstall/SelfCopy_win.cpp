// Started from its home, the uninstaller runs a copy of itself from a new folder only
// administrators can change, so the home can go at once; this is how the copy is made, run and
// cleaned up, and how the copy knows it is one.
#include "uninstall/Uninstaller_win.h"

#include <shlobj.h>

#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "product/JournalFile.h"
#include "product/UninstallHome.h"

namespace {

// The copy is told its home on its command line: /home "<folder>".
const wchar_t kHomeSwitch[] = L"/home";

} // namespace

bool HomeArgument(std::wstring& home) {
    int count = 0;
    LocalMemory arguments;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    *arguments.put<wchar_t*>() = list;
    for (int i = 1; list && i + 1 < count; ++i) {
        if (lstrcmpiW(list[i], kHomeSwitch) == 0) {
            home = list[i + 1];
            return true;
        }
    }
    return false;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// This program's own folder lets no one but administrators change it (where the system keeps
// owners and lists), so the file that runs is the file that was checked.
bool RunsFromAdminOnlyFolder(const std::wstring& folder) {
    TFolderChain chain;
    if (chain.OpenPath(folder) != ERROR_SUCCESS)
        return false;
    return !SecurityIsKept() || CheckAdminOnly(chain.Last()) == ERROR_SUCCESS;
}

// Started from the home: copies itself into a new folder only administrators can change, runs the
// copy on the home, waits for it and then removes the copy with its folder. The copy's exit code
// is this program's.
int RunCopy(const std::wstring& exe, const std::wstring& home) {
    wchar_t folder[MAX_PATH];
    if (!CreateAdminOnlyFolder(L"GlowdexUninstall", folder))
        return -1;
    const std::wstring copy = JoinPath(folder, kUninstallerFileName);
    int result = -1;
    // By path: both folders are ones only administrators can change.
    if (CopyFileW(exe.c_str(), copy.c_str(), TRUE)) {
        std::wstring command = L"\"" + copy + L"\" " + kHomeSwitch + L" \"" + home + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        // Elevated on purpose: the copy is this uninstaller itself, which must remove what an
        // administrator installed; it is started from an admin-only folder, never for the user.
        if (CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                           &process)) {
            UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
            DWORD code = 1;
            if (WaitForSingleObject(processHandle.get(), INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(processHandle.get(), &code))
                result = static_cast<int>(code);
        }
    }
    // What cannot go now (this program's own file, where the copy moved it here) goes at the
    // next restart; the folder lets only administrators in, so nothing can be put in its place.
    const std::wstring moved = JoinPath(folder, L"moved-" + std::wstring(kUninstallerFileName));
    for (const std::wstring& file : {copy, moved}) {
        // By path: the copy's folder is one only administrators can change.
        if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    // By path: made by CreateAdminOnlyFolder, only administrators can change it or its parent's entry for it.
    if (!RemoveDirectoryW(folder))
        MoveFileExW(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return result;
}
