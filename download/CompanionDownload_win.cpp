// The companion download: ask for a folder, fetch the PlayClaw installer, check it against its
// pinned SHA-256 digest, then start it and judge its exit code. Nothing downloaded is ever run
// unchecked.
#include "download/CompanionDownload.h"

#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

#include "download/FileHash.h"
#include "download/Http.h"
#include "download/HttpUrl.h"
#include "download/PlayClawSettings.h"
#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/FolderBrowser.h"
#include "platform/ProgramStart.h"
#include "platform/SafeFile.h"
#include "platform/TextJoin.h"

wchar_t g_playClawPath[260] = L"";

namespace {

const wchar_t kUserAgent[] = L"Opera/9.64 (Windows NT 5.1; U; ru) Presto/2.1.1";
const int kPathCapacity = 260;
// The download lands under this suffix and gets its real name only once its digest matched.
const wchar_t kPartialSuffix[] = L".part";

// A fixed message of the step: it ends in a line feed in the log and in the view alike (the log
// writes it as LF, then CR LF).
void ReportLine(TReportChannel& report, const wchar_t* text) {
    JoinText(report.line, kReportCapacity, {text, L"\n"});
    report.Log(report.line);
    report.View(report.line);
}

int InstallFailed(TReportChannel& report, const wchar_t* why) {
    if (why)
        report.Log(why);
    ReportLine(report, L"PlayClaw install failed");
    return 1;
}

int DownloadFailed(TReportChannel& report) {
    ReportLine(report, L"Download PlayClaw failed");
    return 1;
}

// The reason of a failed download, on the log line after the failure message.
void LogWhyTheDownloadFailed(TReportChannel& report, const HttpFailureInfo& failure, const HttpLimits& limits) {
    HttpFailureLimits numbers = {limits.deadlineMs / 1000, limits.progressBytes, limits.progressWindowMs,
                                 limits.bodyLimit, kMaxRedirects};
    DescribeFailure(failure, numbers, report.line, kReportCapacity);
    if (report.line[0])
        report.Log(report.line);
}

// How often the wait for the companion installer looks at the step's stop request.
const DWORD kInstallerWatchMs = 200;

// Starts the installer by its full path in its own folder, waits for it and judges its exit code.
// The user is working in the installer, so the wait has no limit; only the step's stop request
// (the wizard closing) ends it, and the installer is then left running. 2: left running.
int RunInstaller(TReportChannel& report, TWaitProc wait, const wchar_t* installer, const wchar_t* folder,
                 UniqueHandle& locked, const char* stopRequest) {
    PROCESS_INFORMATION process;
    if (!StartProgram(installer, folder, -1, process))
        return InstallFailed(report, nullptr);
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    locked.reset(); // the image is mapped now; the installer may touch its own file
    DWORD waited;
    while ((waited = WaitForSingleObject(processHandle.get(), kInstallerWatchMs)) == WAIT_TIMEOUT) {
        if (StopRequested(stopRequest)) {
            report.Log(L"The wizard was closed while the PlayClaw installer runs; it is left running");
            return 2;
        }
    }
    if (waited != WAIT_OBJECT_0)
        return InstallFailed(report, L"Waiting for the PlayClaw installer failed");
    DWORD exitCode = 1; // an exit code that cannot be read counts as a cancel
    GetExitCodeProcess(processHandle.get(), &exitCode);
    if (exitCode == 1 || exitCode == 2) {
        ReportLine(report, L"Installing PlayClaw canceled");
        return 1;
    }
    wait(100, nullptr);
    wait(100, nullptr);
    return 0;
}

// Removes a folder with what the installer left in it. Links inside are removed, never followed. By
// path: the folder is one only administrators can change (CreateAdminOnlyFolder).
bool RemoveFolderTree(const wchar_t* folder) {
    wchar_t pattern[MAX_PATH];
    WIN32_FIND_DATAW found;
    HANDLE find =
        JoinText(pattern, MAX_PATH, {folder, L"\\*"}) ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L".."))
                continue;
            wchar_t path[MAX_PATH];
            if (!JoinText(path, MAX_PATH, {folder, L"\\", found.cFileName}))
                continue;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path);
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveDirectoryW(path);
            } else {
                RemoveFolderTree(path);
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    return RemoveDirectoryW(folder) != FALSE;
}

// The verified installer runs elevated. Started from the user's folder (Downloads, typically), it
// would load any DLL an unelevated program planted beside it; so it is copied into a new folder
// only administrators can write, checked there again under a lock, started from there and removed
// with its folder once it has exited.
int RunFromAdminOnlyFolder(TReportChannel& report, TWaitProc wait, const azHTTP& http, const wchar_t* fileName,
                           const uint8_t pinned[kSha256Size], const char* stopRequest) {
    wchar_t folder[MAX_PATH], installer[MAX_PATH];
    if (!CreateAdminOnlyFolder(L"GlowdexCompanion", folder)) {
        report.LogError(L"No folder that only administrators can write could be made for the PlayClaw installer",
                        GetLastError());
        return InstallFailed(report, nullptr);
    }
    int result = 1;
    UniqueHandle file;
    if (JoinText(installer, MAX_PATH, {folder, L"\\", fileName}))
        file.reset(CreateFileW(installer, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !http.WriteTo(file.get()) || !CloseHandle(file.release())) {
        DWORD error = GetLastError();
        file.reset(); // an open copy could not be removed with its folder
        report.LogError(L"The PlayClaw installer could not be copied into its folder for administrators", error);
        InstallFailed(report, nullptr);
    } else {
        // What is checked is what starts: the handle keeps anyone from writing, deleting or renaming
        // the file until its process has started.
        UniqueHandle locked(OpenLockedForCheck(installer));
        uint8_t actual[kSha256Size];
        if (!locked.valid() || !HandleSha256(locked.get(), actual) || std::memcmp(actual, pinned, kSha256Size) != 0)
            InstallFailed(report, L"The PlayClaw installer changed after its check; it is not started");
        else
            result = RunInstaller(report, wait, installer, folder, locked, stopRequest);
    }
    if (result == 2) // the installer still runs from its folder, which stays
        return 1;
    if (!RemoveFolderTree(folder)) {
        JoinText(report.line, kReportCapacity, {L"The PlayClaw installer's folder could not be removed: ", folder});
        report.LogError(report.line, GetLastError());
    }
    return result;
}

} // namespace

int ChoosePlayClawFolder(TReportChannel& report) {
    wchar_t folder[MAX_PATH];
    switch (BrowseForFolderPath(nullptr, L"Save PlayClaw", nullptr, folder)) {
    case FolderChoice::Chosen:
        lstrcpynW(g_playClawPath, folder, kPathCapacity);
        return 1;
    case FolderChoice::NotAFolder:
        report.Log(L"The chosen item is not a folder of the file system");
        return 0;
    case FolderChoice::Closed:
        break;
    }
    return 0;
}

int InstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest) {
    const PlayClawSettings& settings = *g_playClaw;
    azHTTP http(kUserAgent, nullptr, nullptr, nullptr);
    if (settings.limits)
        http.SetLimits(*settings.limits);
    http.SetStopRequest(stopRequest);
    wchar_t url[kReportCapacity];
    JoinText(url, kReportCapacity, {settings.scheme, L"://", settings.host, settings.path});
    JoinText(report.line, kReportCapacity, {L"Download: ", url, L"\n"});
    report.Log(report.line);
    report.View(report.line);

    uint8_t pinned[kSha256Size];
    if (!ParseSha256(settings.sha256, pinned))
        return InstallFailed(report, L"No SHA-256 digest of the PlayClaw installer is built in");
    wchar_t folder[kPathCapacity];
    lstrcpynW(folder, g_playClawPath, kPathCapacity);
    wchar_t partial[kPathCapacity];
    if (!JoinText(g_playClawPath, kPathCapacity, {folder, SeparatorAfter(folder), settings.fileName}) ||
        !JoinText(partial, kPathCapacity, {g_playClawPath, kPartialSuffix})) {
        report.Log(L"The chosen folder's path is too long for the installer's file name");
        return DownloadFailed(report);
    }

    // The file is made before anything is asked of the server, so a folder that cannot take it is
    // found at once, with the reason, instead of after the whole body has arrived. The chosen folder
    // is often one a standard user can write (Downloads): every folder on the way is held and proven
    // by handle, the .part file is made new there (a link under its name is refused, never
    // followed), and it is checked, deleted or given the installer's name through its own handle.
    const std::wstring partName = std::wstring(settings.fileName) + kPartialSuffix;
    TFolderChain chain;
    UniqueHandle part;
    DWORD made = chain.OpenPath(folder, ShellAnchors());
    if (made == ERROR_SUCCESS) {
        made = chain.Delete(partName, false); // one an earlier, interrupted download left
        if (made == ERROR_FILE_NOT_FOUND)
            made = ERROR_SUCCESS;
    }
    if (made == ERROR_SUCCESS)
        made = chain.CreateItem(partName, GENERIC_READ | GENERIC_WRITE, nullptr, part);
    if (made != ERROR_SUCCESS) {
        JoinText(report.line, kReportCapacity, {L"The download cannot be saved in the chosen folder: ", partial});
        report.LogError(report.line, made);
        return DownloadFailed(report);
    }
    bool saved = http.Get(url);
    HttpFailureInfo failure = http.FailureInfo();
    // Whatever page a server sends with another status, it is not the installer.
    if (saved && http.Status() != 200)
        saved = false, failure = HttpFailureInfo{HttpFailure::HttpStatus, http.Status()};
    DWORD error = ERROR_SUCCESS;
    if (saved && !http.WriteTo(part.get()))
        saved = false, error = GetLastError();
    // An older installer in the folder stays until a verified new one replaces it.
    if (!saved) {
        DeleteThroughHandle(part.get());
        part.reset();
        if (failure.reason == HttpFailure::Stopped) {
            ReportLine(report, L"Installing PlayClaw canceled");
            return 1;
        }
        DownloadFailed(report);
        if (error != ERROR_SUCCESS) {
            JoinText(report.line, kReportCapacity, {L"The download could not be written to ", partial});
            report.LogError(report.line, error);
        } else {
            LogWhyTheDownloadFailed(report, failure, http.Limits());
        }
        return 1;
    }
    report.Log(L"Save PlayClaw to:");
    report.Log(g_playClawPath);
    ReportLine(report, L"Download PlayClaw complete");

    // Read back through the handle it was written through, so what is checked is that file.
    uint8_t actual[kSha256Size];
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(part.get(), start, nullptr, FILE_BEGIN) || !HandleSha256(part.get(), actual)) {
        DeleteThroughHandle(part.get());
        return InstallFailed(report, L"The downloaded PlayClaw installer could not be read back to check it");
    }
    if (std::memcmp(actual, pinned, kSha256Size) != 0) {
        DeleteThroughHandle(part.get());
        return InstallFailed(report, L"The downloaded PlayClaw installer does not match its pinned SHA-256 digest; "
                                     L"it was deleted and is not started");
    }
    if (DWORD renamed = chain.Rename(part.get(), settings.fileName, true)) {
        DeleteThroughHandle(part.get());
        report.LogError(L"The checked PlayClaw installer could not take its name in the folder", renamed);
        return InstallFailed(report, nullptr);
    }
    part.reset();
    chain.Close();
    return RunFromAdminOnlyFolder(report, wait, http, settings.fileName, pinned, stopRequest);
}

void DownloadAndInstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest) {
    uint8_t pinned[kSha256Size];
    // Without a pinned digest nothing downloaded could ever be started, so the user is not even
    // asked for a folder.
    if (!ParseSha256(g_playClaw->sha256, pinned)) {
        report.Log(L"No SHA-256 digest of the PlayClaw installer is built in: it is neither downloaded nor started");
        ReportLine(report, L"PlayClaw install failed");
        return;
    }
    if (!ChoosePlayClawFolder(report)) {
        ReportLine(report, L"Installing PlayClaw canceled");
        return;
    }
    ReportLine(report, L"Download and install PlayClaw");
    if (InstallPlayClaw(report, wait, stopRequest) == 0)
        ReportLine(report, L"PlayClaw install complete");
}
