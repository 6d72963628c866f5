// Who holds the files to be removed: the Restart Manager, loaded from the system folder on first
// use, and an open without sharing where it names no one.
#include "uninstall/InUse.h"

#include <restartmanager.h>

#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "platform/SystemLibrary.h"

namespace {

typedef DWORD(WINAPI* StartProc)(DWORD*, DWORD, WCHAR[]);
typedef DWORD(WINAPI* EndProc)(DWORD);
typedef DWORD(WINAPI* RegisterProc)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT, LPCWSTR[]);
typedef DWORD(WINAPI* ListProc)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);
typedef DWORD(WINAPI* ShutdownProc)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);

template <class Proc> Proc Entry(HMODULE library, const char* name) {
    if (!library)
        return nullptr;
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// True when a program has path open in a way that keeps it from being deleted: an open asking for
// deletion and sharing nothing fails then. Through the held folders, so the name stays the file meant.
bool InUse(const std::wstring& path, const std::vector<std::wstring>& anchors) {
    std::wstring name;
    TFolderChain chain;
    if (chain.OpenFolderOf(path, anchors, name) != ERROR_SUCCESS)
        return false;
    HANDLE file = CreateFileW(JoinPath(chain.Path(), name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

TFileHolders::~TFileHolders() {
    EndSession();
    if (library_)
        FreeLibrary(library_);
}

void TFileHolders::Find(const std::vector<std::wstring>& files, const std::vector<std::wstring>& anchors) {
    names.clear();
    held.clear();
    EndSession();
    if (!library_)
        library_ = LoadSystemLibrary(L"rstrtmgr.dll");
    auto start = Entry<StartProc>(library_, "RmStartSession");
    auto add = Entry<RegisterProc>(library_, "RmRegisterResources");
    auto list = Entry<ListProc>(library_, "RmGetList");
    WCHAR key[CCH_RM_SESSION_KEY + 1] = L"";
    std::vector<LPCWSTR> paths;
    for (const std::wstring& file : files)
        paths.push_back(file.c_str());
    managerStatus = library_ && start && add && list ? start(&session_, 0, key) : ERROR_MOD_NOT_FOUND;
    open_ = managerStatus == ERROR_SUCCESS;
    if (open_ && !paths.empty())
        managerStatus = add(session_, static_cast<UINT>(paths.size()), paths.data(), 0, nullptr, 0, nullptr);
    if (open_ && !paths.empty() && managerStatus == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> found(4);
        UINT needed = 0, count = 0;
        DWORD reasons = 0, status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
            count = static_cast<UINT>(found.size());
            status = list(session_, &needed, &count, found.data(), &reasons);
            if (status == ERROR_MORE_DATA)
                found.resize(needed + 4);
        }
        managerStatus = status;
        for (UINT i = 0; status == ERROR_SUCCESS && i < count; ++i)
            names.push_back(found[i].strAppName);
    }
    if (!names.empty())
        return;
    for (const std::wstring& file : files) {
        if (InUse(file, anchors))
            held.push_back(file);
    }
}

void TFileHolders::CloseNamed() {
    auto shutdown = Entry<ShutdownProc>(library_, "RmShutdown");
    // Asked, never forced: a program that refuses (over unsaved work, say) keeps running, and
    // what it holds is moved aside for the restart instead.
    if (open_ && shutdown && !names.empty())
        shutdown(session_, 0, nullptr);
}

void TFileHolders::EndSession() {
    auto end = Entry<EndProc>(library_, "RmEndSession");
    if (open_ && end)
        end(session_);
    open_ = false;
}
