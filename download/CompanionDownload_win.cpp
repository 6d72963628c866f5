// The companion download: ask for a folder, fetch the PlayClaw installer, check it against its
// pinned SHA-256 digest, then start it and judge its exit code. Nothing downloaded is ever run
// unchecked.
#include "download/CompanionDownload.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

#include "download/FileHash.h"
#include "download/Http.h"
#include "download/HttpUrl.h"
#include "download/PlayClawSettings.h"
#include "engine/InstallRun.h"
#include "engine/Reporting.h"
#include "engine/TextJoin.h"
#include "platform/AutoWin.h"
#include "platform/ProgramStart.h"

wchar_t g_playClawPath[260] = L"";

namespace {

const wchar_t kUserAgent[] = L"Opera/9.64 (Windows NT 5.1; U; ru) Presto/2.1.1";
const int kPathCapacity = 260;
// The download lands under this suffix and gets its real name only once its digest matched.
const wchar_t kPartialSuffix[] = L".part";

// Logs a fixed message and shows it with its line feed.
void ReportLine(const wchar_t* text) {
    lstrcpynW(g_report, text, kReportLineRoom);
    ReportLogThenView(g_report, kReportCapacity);
}

int InstallFailed(const wchar_t* why) {
    if (why)
        ReportLog(why);
    ReportLine(L"PlayClaw install failed");
    return 1;
}

// Starts the installer by its full path in its own folder, waits for it and judges its exit code.
int RunInstaller(const wchar_t* installer, const wchar_t* folder, UniqueHandle& locked) {
    PROCESS_INFORMATION process;
    if (!StartProgram(installer, folder, -1, process))
        return InstallFailed(nullptr);
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    locked.reset(); // the image is mapped now; the installer may touch its own file
    if (WaitForSingleObject(processHandle.get(), INFINITE) != WAIT_OBJECT_0)
        return InstallFailed(L"Waiting for the PlayClaw installer failed");
    DWORD exitCode = 1; // an exit code that cannot be read counts as a cancel
    GetExitCodeProcess(processHandle.get(), &exitCode);
    if (exitCode == 1 || exitCode == 2) {
        ReportLine(L"Installing PlayClaw canceled");
        return 1;
    }
    g_installWait(100, nullptr);
    g_installWait(100, nullptr);
    return 0;
}

} // namespace

int ChoosePlayClawFolder() {
    // COM is balanced only when this call initialised it (S_OK or S_FALSE).
    HRESULT initialised = CoInitialize(nullptr);
    BROWSEINFOW browse = {};
    browse.lpszTitle = L"Save PlayClaw";
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    int chosen = 0;
    if (item) {
        wchar_t folder[MAX_PATH] = L"";
        // A virtual folder (the control panel, a network neighbourhood) has no path to save to.
        if (SHGetPathFromIDListW(item, folder) && folder[0]) {
            lstrcpynW(g_playClawPath, folder, kPathCapacity);
            chosen = 1;
        } else {
            ReportLog(L"The chosen item is not a folder of the file system");
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return chosen;
}

int InstallPlayClaw() {
    const PlayClawSettings& settings = *g_playClaw;
    azHTTP http(kUserAgent, nullptr, nullptr, nullptr);
    wchar_t url[kReportCapacity];
    JoinText(url, kReportCapacity, {kHttpScheme, settings.host, settings.path});
    JoinText(g_report, kReportLineRoom, {L"Download: ", url});
    ReportLogThenView(g_report, kReportCapacity);

    uint8_t pinned[kSha256Size];
    if (!ParseSha256(settings.sha256, pinned))
        return InstallFailed(L"No SHA-256 digest of the PlayClaw installer is built in");
    wchar_t folder[kPathCapacity];
    lstrcpynW(folder, g_playClawPath, kPathCapacity);
    wchar_t partial[kPathCapacity];
    if (!JoinText(g_playClawPath, kPathCapacity, {folder, SeparatorAfter(folder), settings.fileName}) ||
        !JoinText(partial, kPathCapacity, {g_playClawPath, kPartialSuffix})) {
        ReportLog(L"The chosen folder's path is too long for the installer's file name");
        ReportLine(L"Download PlayClaw failed");
        return 1;
    }

    http.Get(url);
    // An older installer in the folder stays until a verified new one replaces it.
    if (!http.SaveToFile(partial)) {
        ReportLine(L"Download PlayClaw failed");
        return 1;
    }
    ReportLog(L"Save PlayClaw to:");
    ReportLog(g_playClawPath);
    ReportLine(L"Download PlayClaw complete");

    uint8_t actual[kSha256Size];
    if (!FileSha256(partial, actual)) {
        DeleteFileW(partial);
        return InstallFailed(L"The downloaded PlayClaw installer could not be read back to check it");
    }
    if (std::memcmp(actual, pinned, kSha256Size) != 0) {
        DeleteFileW(partial);
        return InstallFailed(L"The downloaded PlayClaw installer does not match its pinned SHA-256 digest; "
                             L"it was deleted and is not started");
    }
    if (!MoveFileExW(partial, g_playClawPath, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(partial);
        return InstallFailed(L"The checked PlayClaw installer could not take its name in the folder");
    }
    if (!PathFileExistsW(g_playClawPath))
        return InstallFailed(nullptr);
    // Checked once more under its final name, through a handle that keeps anyone from changing,
    // deleting or renaming it until its process has started: what runs is what was checked.
    UniqueHandle locked(OpenLockedForCheck(g_playClawPath));
    if (!locked.valid() || !HandleSha256(locked.get(), actual) || std::memcmp(actual, pinned, kSha256Size) != 0)
        return InstallFailed(L"The PlayClaw installer changed after its check; it is not started");
    return RunInstaller(g_playClawPath, folder, locked);
}

void DownloadAndInstallPlayClaw() {
    uint8_t pinned[kSha256Size];
    // Without a pinned digest nothing downloaded could ever be started, so the user is not even
    // asked for a folder.
    if (!ParseSha256(g_playClaw->sha256, pinned)) {
        ReportLog(L"No SHA-256 digest of the PlayClaw installer is built in: it is neither downloaded nor started");
        ReportLine(L"PlayClaw install failed");
        return;
    }
    if (!ChoosePlayClawFolder()) {
        ReportLine(L"Installing PlayClaw canceled");
        return;
    }
    ReportLine(L"Download and install PlayClaw");
    if (InstallPlayClaw() == 0)
        ReportLine(L"PlayClaw install complete");
}
