// The companion download: ask for a folder, fetch the PlayClaw installer into a folder only
// administrators can write, check it against its pinned SHA-256 digest, start it from there and
// judge its exit code, then save the checked file in the chosen folder. Nothing downloaded is ever
// run unchecked.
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
            // By path: everything here lies in a folder made by CreateAdminOnlyFolder.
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
    return RemoveDirectoryW(folder) != FALSE; // by path: made by CreateAdminOnlyFolder, or inside one
}

// The download's own folder: new, only administrators can write it, and removed with what the
// installer left in it when the step is done with it.
class TCompanionFolder {
public:
    explicit TCompanionFolder(TReportChannel& report) : report_(report) {}
    TCompanionFolder(const TCompanionFolder&) = delete;
    TCompanionFolder& operator=(const TCompanionFolder&) = delete;
    ~TCompanionFolder() { Remove(); }

    bool Create() {
        made_ = CreateAdminOnlyFolder(L"GlowdexCompanion", path_);
        return made_;
    }
    const wchar_t* Path() const { return path_; }
    // The installer still runs from it: it stays.
    void Keep() { made_ = false; }

private:
    void Remove() {
        if (!made_ || RemoveFolderTree(path_))
            return;
        JoinText(report_.line, kReportCapacity, {L"The PlayClaw installer's folder could not be removed: ", path_});
        report_.LogError(report_.line, GetLastError());
    }
    TReportChannel& report_; // where a failed removal is logged
    wchar_t path_[MAX_PATH] = L"";
    bool made_ = false;
};

// Proves, before anything is asked of the server, that the chosen folder is the folder its path
// names and takes a new file, by making one under a name nobody can guess and deleting it again.
DWORD ProveChosenFolder(const wchar_t* folder) {
    TFolderChain chain;
    DWORD error = chain.OpenPath(folder, ShellAnchors());
    UniqueHandle probe;
    std::wstring probeName;
    if (error == ERROR_SUCCESS)
        error = chain.CreateStaged(0, nullptr, probe, probeName);
    if (error == ERROR_SUCCESS)
        error = DeleteThroughHandle(probe.get());
    return error;
}

// Saves the checked body as fileName in the user's chosen folder: written into a new file under a
// name nobody can guess in the held and proven folder, read back and checked through that handle,
// then given its name through the handle. A link under that name is replaced itself, never
// written through, and an older installer of that name stays unless a checked one replaces it.
DWORD SaveCheckedCopy(const azHTTP& http, const wchar_t* folder, const wchar_t* fileName,
                      const uint8_t pinned[kSha256Size]) {
    TFolderChain chain;
    DWORD error = chain.OpenPath(folder, ShellAnchors());
    UniqueHandle file;
    std::wstring staged;
    if (error == ERROR_SUCCESS)
        error = chain.CreateStaged(GENERIC_READ | GENERIC_WRITE, nullptr, file, staged);
    if (error == ERROR_SUCCESS && !http.WriteTo(file.get()))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    uint8_t actual[kSha256Size];
    LARGE_INTEGER start = {};
    if (error == ERROR_SUCCESS &&
        (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !HandleSha256(file.get(), actual)))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
    if (error == ERROR_SUCCESS && std::memcmp(actual, pinned, kSha256Size) != 0)
        error = ERROR_FILE_CORRUPT;
    if (error == ERROR_SUCCESS)
        error = chain.Rename(file.get(), fileName, true);
    if (error != ERROR_SUCCESS && file.valid())
        DeleteThroughHandle(file.get());
    return error;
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
    wchar_t chosen[kPathCapacity];
    lstrcpynW(chosen, g_playClawPath, kPathCapacity);
    if (!JoinText(g_playClawPath, kPathCapacity, {chosen, SeparatorAfter(chosen), settings.fileName})) {
        report.Log(L"The chosen folder's path is too long for the installer's file name");
        return DownloadFailed(report);
    }

    // The chosen folder is often one a standard user can write (Downloads), so it only ever gets
    // the checked file, at the end. That it can take it is proven first, before anything is asked
    // of the server, so a folder that cannot is reported at once with the reason, instead of after
    // the whole body has arrived.
    if (DWORD error = ProveChosenFolder(chosen)) {
        JoinText(report.line, kReportCapacity,
                 {L"The download cannot be saved in the chosen folder: ", g_playClawPath});
        report.LogError(report.line, error);
        return DownloadFailed(report);
    }
    // The installer runs elevated. Saved where an unelevated program could write (beside a DLL it
    // planted, or swapped after the check), it would run what that program chose; so it is saved,
    // checked and started in a new folder only administrators can write.
    TCompanionFolder folder(report);
    wchar_t installer[MAX_PATH];
    if (!folder.Create()) {
        report.LogError(L"No folder that only administrators can write could be made for the PlayClaw installer",
                        GetLastError());
        return DownloadFailed(report);
    }
    UniqueHandle file;
    // By path: the folder was made just now with a list that lets only administrators in.
    if (JoinText(installer, MAX_PATH, {folder.Path(), L"\\", settings.fileName}))
        file.reset(CreateFileW(installer, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        report.LogError(L"The PlayClaw installer cannot be saved in its folder for administrators", GetLastError());
        return DownloadFailed(report);
    }
    bool saved = http.Get(url);
    HttpFailureInfo failure = http.FailureInfo();
    // Whatever page a server sends with another status, it is not the installer.
    if (saved && http.Status() != 200)
        saved = false, failure = HttpFailureInfo{HttpFailure::HttpStatus, http.Status()};
    DWORD error = ERROR_SUCCESS;
    if (saved && (!http.WriteTo(file.get()) || !CloseHandle(file.release())))
        saved = false, error = GetLastError();
    file.reset(); // an open file could not be removed with its folder
    if (!saved) {
        if (failure.reason == HttpFailure::Stopped) {
            ReportLine(report, L"Installing PlayClaw canceled");
            return 1;
        }
        DownloadFailed(report);
        if (error != ERROR_SUCCESS) {
            JoinText(report.line, kReportCapacity, {L"The download could not be written to ", installer});
            report.LogError(report.line, error);
        } else {
            LogWhyTheDownloadFailed(report, failure, http.Limits());
        }
        return 1;
    }
    report.Log(L"Save PlayClaw to:");
    report.Log(g_playClawPath);
    ReportLine(report, L"Download PlayClaw complete");

    // What is checked is what starts: the handle keeps anyone from writing, deleting or renaming
    // the file until its process has started.
    UniqueHandle locked(OpenLockedForCheck(installer));
    uint8_t actual[kSha256Size];
    if (!locked.valid() || !HandleSha256(locked.get(), actual))
        return InstallFailed(report, L"The downloaded PlayClaw installer could not be read back to check it");
    if (std::memcmp(actual, pinned, kSha256Size) != 0)
        return InstallFailed(report, L"The downloaded PlayClaw installer does not match its pinned SHA-256 digest; "
                                     L"it was deleted and is not started");
    int result = RunInstaller(report, wait, installer, folder.Path(), locked, stopRequest);
    if (result == 2) {
        // The wizard is closing: it ends now, without writing the copy.
        folder.Keep();
        report.Log(L"The PlayClaw installer is not saved in the chosen folder, since the wizard was closed");
        return 1;
    }
    // Last, whatever the installer's exit: the user asked for the file in the chosen folder. A copy
    // that cannot be made is logged; what the installer did stands.
    if (DWORD copied = SaveCheckedCopy(http, chosen, settings.fileName, pinned)) {
        JoinText(report.line, kReportCapacity,
                 {L"The checked PlayClaw installer could not be saved in the chosen folder: ", g_playClawPath});
        report.LogError(report.line, copied);
    }
    return result;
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
