// A stand-in for the system's Restart Manager (rstrtmgr.dll), put in the end-to-end test prefix's
// system folder for one test: Wine's own answers every call with an empty list, so holders could
// never be named there. This one lists, as Windows' would, each process that has one of the
// registered files loaded, under its program file's name, and closes them on RmShutdown.
#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

// ERROR_FAIL_SHUTDOWN, which the MinGW headers lack.
const DWORD kErrorFailShutdown = 351;

std::vector<std::wstring> g_files;
std::vector<DWORD> g_listed;

bool Registered(const wchar_t* path) {
    for (const std::wstring& file : g_files)
        if (lstrcmpiW(file.c_str(), path) == 0)
            return true;
    return false;
}

bool HoldsAFile(DWORD process) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    bool holds = false;
    for (BOOL more = Module32FirstW(snapshot, &module); more && !holds; more = Module32NextW(snapshot, &module))
        holds = Registered(module.szExePath);
    CloseHandle(snapshot);
    return holds;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM process) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(process))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI RmStartSession(DWORD* session, DWORD, WCHAR key[]) {
    *session = 1;
    if (key)
        key[0] = L'\0';
    g_files.clear();
    g_listed.clear();
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI RmEndSession(DWORD) {
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    RmRegisterResources(DWORD, UINT count, LPCWSTR files[], UINT, RM_UNIQUE_PROCESS[], UINT, LPCWSTR[]) {
    for (UINT i = 0; i < count; ++i)
        g_files.push_back(files[i]);
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    RmGetList(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO info[], LPDWORD reasons) {
    std::vector<PROCESSENTRY32W> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId() && HoldsAFile(entry.th32ProcessID))
            found.push_back(entry);
    }
    CloseHandle(snapshot);
    *needed = static_cast<UINT>(found.size());
    *reasons = 0;
    if (*count < found.size())
        return ERROR_MORE_DATA;
    g_listed.clear();
    for (size_t i = 0; i < found.size(); ++i) {
        info[i] = RM_PROCESS_INFO();
        info[i].Process.dwProcessId = found[i].th32ProcessID;
        info[i].ApplicationType = RmMainWindow;
        lstrcpynW(info[i].strAppName, found[i].szExeFile, CCH_RM_MAX_APP_NAME + 1);
        g_listed.push_back(found[i].th32ProcessID);
    }
    *count = static_cast<UINT>(found.size());
    return ERROR_SUCCESS;
}

// As Windows' does: each listed program is asked to close; with RmForceShutdown one that has not
// closed in time is ended, without it the call fails and the program keeps running.
__declspec(dllexport) DWORD WINAPI RmShutdown(DWORD, ULONG flags, RM_WRITE_STATUS_CALLBACK) {
    DWORD status = ERROR_SUCCESS;
    for (DWORD process : g_listed) {
        EnumWindows(CloseWindowOf, static_cast<LPARAM>(process));
        if (HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process)) {
            if (WaitForSingleObject(handle, 5000) == WAIT_TIMEOUT) {
                if (flags & RmForceShutdown)
                    TerminateProcess(handle, 1);
                else
                    status = kErrorFailShutdown;
            }
            CloseHandle(handle);
        }
    }
    return status;
}

} // extern "C"
