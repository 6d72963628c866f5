// The installation run on the worker thread: notify running programs, migrate the predecessor's
// settings, carry out every script of the plan, then report the outcome.
#include "engine/InstallRun.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>

#include <pugixml.hpp>

#include "download/CompanionDownload.h"
#include "engine/Executor.h"
#include "engine/PathRules.h"
#include "engine/PayloadStore.h"
#include "engine/Reporting.h"
#include "engine/ScriptFormat.h"
#include "engine/TextJoin.h"
#include "platform/AutoWin.h"
#include "wizard/Globals.h"

void (*g_installWait)(DWORD milliseconds, const char* stopRequest) = WaitUnlessStopped;
void (*g_companionStep)(const char* stopRequest) = DownloadAndInstallPlayClaw;

namespace {

// Set while EndInstallation runs: the wizard has gone, so the run offers no companion download,
// whose folder browser nobody would answer.
std::atomic<bool> g_wizardClosed{false};

// A wait outside the run (the companion step's short pauses) has no stop request to watch.
bool StopRequested(const char* stopRequest) {
    return stopRequest && *static_cast<const volatile char*>(stopRequest) != 0;
}

const wchar_t* const kNotifiedClasses[] = {L"Morvane", L"TNimbrel", L"Glowdex"};

bool SetOwnDebugPrivilege(HANDLE token, bool enable) {
    return token && SetPrivilege(token, L"SeDebugPrivilege", enable);
}

// Running programs of the maker are told to let go of their files; a running media centre is
// ended, because its add-on folder is about to be rewritten.
void NotifyRunningPrograms(const char* stopRequest) {
    for (const wchar_t* windowClass : kNotifiedClasses) {
        if (HWND window = FindWindowW(windowClass, nullptr))
            PostMessageW(window, kNotifyMessage, 0, 0);
    }
    if (HWND mediaCentre = FindWindowW(L"XBMC", nullptr)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(mediaCentre, &processId);
        // The debug privilege is taken in the installer's own token, where it can take effect on
        // the open call, and given back as soon as the process is gone.
        HANDLE rawToken = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &rawToken);
        UniqueHandle token(rawToken);
        SetOwnDebugPrivilege(token.get(), true);
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
        if (process.valid())
            TerminateProcess(process.get(), 0);
        process.reset();
        SetOwnDebugPrivilege(token.get(), false);
        g_installWait(3000, stopRequest);
    }
    g_installWait(3000, stopRequest);
}

// Moves the settings of the predecessor program into the key of its successor. The old key is
// deleted only when both copies succeeded, so a failed copy never loses the user's settings.
bool MigratePredecessor() {
    if (!g_registry->KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane"))
        return true;
    bool ok = true;
    if (g_registry->CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", L"SOFTWARE\\Nimbrel")) {
        ReportLog(L"Copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel");
    } else {
        const wchar_t* text =
            L"Not copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel";
        ReportLog(text);
        ReportView(text);
        ok = false;
    }
    if (g_registry->CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, L"SOFTWARE\\Morvane\\Data",
                                  L"SOFTWARE\\Nimbrel\\Data")) {
        ReportLog(L"Copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data");
    } else {
        ReportLog(L"Not copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data");
        ok = false;
    }
    if (!ok)
        return false;
    if (g_registry->DeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane")) {
        ReportLog(L"Deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane");
        return true;
    }
    const wchar_t* text = L"Not deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane";
    ReportLog(text);
    ReportView(text);
    return false;
}

// Resolves the script's base folder into folder (kReportCapacity units, so that an over-long
// result can still be shown); any other type leaves the folder as it is.
void ResolveBaseFolder(pugi::xml_node installPath, wchar_t* folder) {
    if (InstallPathChanged(installPath)) {
        JoinText(folder, kReportCapacity, {g_installDir});
        return;
    }
    BaseFolder type = InstallPathType(installPath);
    if (type == BaseFolder::InstallPath) {
        JoinText(folder, kReportCapacity, {g_installDir, SeparatorAfter(g_installDir)});
        return;
    }
    int csidl = type == BaseFolder::ProgramFiles      ? CSIDL_PROGRAM_FILES
                : type == BaseFolder::ApplicationData ? CSIDL_APPDATA
                : type == BaseFolder::WindowsDir      ? CSIDL_WINDOWS
                                                      : -1;
    if (csidl < 0)
        return;
    wchar_t text[kTextCapacity];
    ToWide(ElementText(installPath), text, kTextCapacity);
    wchar_t special[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, special, csidl, FALSE);
    JoinText(folder, kReportCapacity, {special, SeparatorAfter(special), text});
}

// Creates the base folder and announces it; when it cannot be made, says which folder and
// gives false, so the user sees why the run stopped. Only a full path is created: an emptied
// field, a relative folder or a special folder that did not resolve ("\\Glowdex") would
// otherwise land in the current directory or the root of the current drive.
bool PrepareBaseFolder(pugi::xml_node installPath, wchar_t* folder) {
    wchar_t resolved[kReportCapacity];
    lstrcpynW(resolved, folder, kTextCapacity);
    ResolveBaseFolder(installPath, resolved);
    int result = lstrlenW(resolved) >= kTextCapacity ? ERROR_FILENAME_EXCED_RANGE
                 : !IsFullFolderPath(resolved)       ? ERROR_BAD_PATHNAME
                                                     : SHCreateDirectory(nullptr, resolved);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_EXISTS && result != ERROR_ALREADY_EXISTS) {
        JoinText(g_report, kReportLineRoom, {L"Directory not created: ", resolved});
        ReportLogThenView(g_report, kReportCapacity);
        return false;
    }
    lstrcpynW(folder, resolved, kTextCapacity);
    JoinText(g_report, kReportLineRoom, {L"Installation directory: ", folder});
    ReportLogThenView(g_report, kReportCapacity);
    JoinText(g_report, kReportLineRoom, {L"Create directory: ", folder, L"\n"});
    ReportView(g_report);
    return true;
}

// A script that is missing or not well-formed XML stops the run; the user is told which one, so an
// aborted run never ends without a reason in the view.
void ReportScriptNotLoaded(unsigned id) {
    wchar_t number[16];
    wsprintfW(number, L"%u", id);
    JoinText(g_report, kReportLineRoom, {L"Install script not loaded: ", number});
    ReportLogThenView(g_report, kReportCapacity);
}

// Runs the plan; false at the first failure or stop request.
bool RunPlan(const char* stopRequest) {
    wchar_t folder[kTextCapacity] = L"";
    int executed = 0;
    pugi::xml_document document;
    for (int index = 0; index < g_plan.count(); ++index) {
        const ITEM_ACTION& entry = g_plan[index];
        if (!LoadXmlResource(g_hInstance, entry.resource_id & 0xFFFF, document)) {
            ReportScriptNotLoaded(entry.resource_id & 0xFFFF);
            return false;
        }
        pugi::xml_node installPath = InstallPathNode(document);
        if (installPath && !PrepareBaseFolder(installPath, folder))
            return false;
        bool completed = ForEachExecutedItem(ScriptItems(document), entry.total, [&](pugi::xml_node item) {
            if (StopRequested(stopRequest) || !ExecuteItem(g_hInstance, folder, item))
                return false;
            ReportProgress(++executed);
            return true;
        });
        if (!completed)
            return false;
        document.reset();
    }
    return true;
}

} // namespace

bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable) {
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        return false;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

void WaitUnlessStopped(DWORD milliseconds, const char* stopRequest) {
    // Short steps against the performance counter: the pause is never cut short by the coarse
    // tick of Sleep, and a stop request ends it within one step.
    const DWORD kStep = 10;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    while (!StopRequested(stopRequest)) {
        QueryPerformanceCounter(&now);
        LONGLONG elapsed = (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
        if (elapsed >= milliseconds)
            return;
        Sleep(static_cast<DWORD>(std::min<LONGLONG>(milliseconds - elapsed, kStep)));
    }
}

int InstallThreadProc(int /*argument*/, const char* stopRequest) {
    ReportLog(L"Start installation");
    NotifyRunningPrograms(stopRequest);
    bool ok = MigratePredecessor();
    ok = ok && RunPlan(stopRequest);
    if (g_downloadPlayClaw && !g_wizardClosed)
        g_companionStep(stopRequest);
    g_installWait(1000, stopRequest);
    ReportLog(L"End installation");
    ReportOutcome(!ok);
    g_installWait(500, stopRequest);
    return 0;
}

bool EndInstallation(DWORD milliseconds) {
    g_wizardClosed = true;
    g_thread->RequestStop();
    // The run may be blocked in SendMessageW to a window of this thread; a plain wait would
    // then only end at the deadline.
    bool ended = g_thread->WaitHandlingSentMessages(milliseconds);
    if (!ended)
        g_thread->Terminate();
    g_wizardClosed = false;
    return ended;
}
