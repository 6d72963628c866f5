// The companion download: ask for a folder, fetch the PlayClaw installer into a folder only
// administrators can write, check it against its pinned SHA-256 digest, start it from there and
// judge its exit code, then save the checked file in the chosen folder. Nothing downloaded is ever
// run unchecked.
#include "download/CompanionDownload.h"

#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
HWND g_playClawOwner = nullptr;
void (*g_chosenFolderHook)() = nullptr;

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

// Whether the step's stop request came from the wizard closing rather than from Cancel: the
// wizard's frame is gone once it has closed.
bool WizardClosed() {
    return !g_playClawOwner || !IsWindow(g_playClawOwner);
}

// Work on the chosen folder, and the folder browser that shows it, run on a thread of their own:
// a network folder that stops answering holds that thread inside the file system or the shell,
// where no stop request reaches it. The step waits for it, watching its own stop request; once
// that is set, the work gets a moment to end (the browser closes itself then) and is otherwise
// left behind. It owns everything it touches, so it ends on its own whenever its call returns,
// and the step and the run end in time without a thread being ended by force.
struct AsideWork {
    std::function<DWORD(const char* stopRequest)> work;
    char stopRequest = 0; // the work's own copy: the step's byte may be gone before the work ends
    DWORD result = ERROR_SUCCESS;
    LONG holders = 2;
};

void Release(AsideWork* aside) {
    if (InterlockedDecrement(&aside->holders) == 0)
        delete aside;
}

DWORD WINAPI RunAsideWork(void* parameter) {
    auto* aside = static_cast<AsideWork*>(parameter);
    aside->result = aside->work(&aside->stopRequest);
    Release(aside);
    return 0;
}

const DWORD kAsideWatchMs = 50;
const DWORD kAsideGraceMs = 1000;

// work's result, or ERROR_CANCELLED when the stop request came first and the work did not end
// within its grace. watch (may be empty) is called on this thread at every look at the work.
DWORD RunAside(std::function<DWORD(const char*)> work, const char* stopRequest,
               const std::function<void()>& watch = {}) {
    auto* aside = new (std::nothrow) AsideWork;
    if (!aside)
        return ERROR_NOT_ENOUGH_MEMORY;
    aside->work = std::move(work);
    UniqueHandle thread(CreateThread(nullptr, 0, RunAsideWork, aside, 0, nullptr));
    if (!thread.valid()) {
        DWORD error = GetLastError();
        delete aside;
        return error;
    }
    DWORD waited;
    while ((waited = WaitForSingleObject(thread.get(), kAsideWatchMs)) == WAIT_TIMEOUT && !StopRequested(stopRequest)) {
        if (watch)
            watch();
    }
    if (waited != WAIT_OBJECT_0) {
        *static_cast<volatile char*>(&aside->stopRequest) = 1;
        waited = WaitForSingleObject(thread.get(), kAsideGraceMs);
    }
    DWORD result = waited == WAIT_OBJECT_0 ? aside->result : ERROR_CANCELLED;
    Release(aside);
    return result;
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

const int kLeftRunning = 2;

// Starts the installer by its full path in its own folder, waits for it and judges its exit code.
// The user is working in the installer, so the wait has no limit; only the step's stop request
// (Cancel, or the wizard closing) ends it, and the installer is then left running: kLeftRunning.
int RunInstaller(TReportChannel& report, TWaitProc wait, const wchar_t* installer, const wchar_t* folder,
                 UniqueHandle& locked, const char* stopRequest) {
    PROCESS_INFORMATION process;
    if (!StartProgram(installer, folder, -1, process)) {
        DWORD error = GetLastError();
        const wchar_t* name = ErrorCodeName(error);
        wsprintfW(report.line,
                  name ? L"The PlayClaw installer could not be started: error %lu (%ls)"
                       : L"The PlayClaw installer could not be started: error %lu",
                  error, name);
        return InstallFailed(report, report.line);
    }
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    locked.reset(); // the image is mapped now; the installer may touch its own file
    DWORD waited;
    while ((waited = WaitForSingleObject(processHandle.get(), kInstallerWatchMs)) == WAIT_TIMEOUT) {
        if (!StopRequested(stopRequest))
            continue;
        if (WizardClosed()) {
            report.Log(L"The wizard was closed while the PlayClaw installer runs; it is left running");
        } else {
            report.Log(L"The PlayClaw installer is left running after Cancel");
            ReportLine(report, L"Installing PlayClaw canceled");
        }
        return kLeftRunning;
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

// The names directly in a held folder, read through its handle.
DWORD NamesIn(HANDLE folder, std::vector<std::pair<std::wstring, DWORD>>& names) {
    names.clear();
    std::vector<unsigned char> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
        }
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.emplace_back(std::move(name), entry->FileAttributes);
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
}

// How deep the installer's folder is emptied; what lies deeper stays, and so does the folder.
const int kMaxDepth = 32;

// Empties the folder reached from anchor through below, through handles like every other elevated
// delete: each folder on the way is held and proven, each item is opened relative to its folder
// without following a link, proven to be the item its name names and deleted through its own
// handle. The folder's list keeps standard users out, but the installer may have made a subfolder
// they can write, where a name can be swapped for a link at any moment. A link, or anything not
// provably the item its name names (Windows shows a link by its reparse tag, Wine only by where it
// leads), is left in place, never followed, and the folders holding it stay. ERROR_SUCCESS once
// everything in it is gone.
DWORD EmptyFolder(const std::wstring& anchor, std::vector<std::wstring>& below, int depth = 0) {
    TFolderChain chain;
    DWORD error = chain.Open(anchor, below);
    std::vector<std::pair<std::wstring, DWORD>> names;
    if (error == ERROR_SUCCESS)
        error = NamesIn(chain.Last(), names);
    if (error != ERROR_SUCCESS)
        return error;
    DWORD failed = ERROR_SUCCESS;
    for (const auto& [name, attributes] : names) {
        DWORD one = ERROR_SUCCESS;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            one = kErrorNotThePlaceMeant;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth + 1 >= kMaxDepth) {
                one = ERROR_FILENAME_EXCED_RANGE;
            } else {
                below.push_back(name);
                one = EmptyFolder(anchor, below, depth + 1);
                below.pop_back();
            }
            if (one == ERROR_SUCCESS)
                one = chain.Delete(name, true);
        } else {
            one = chain.Delete(name, false);
        }
        if (one != ERROR_SUCCESS && one != ERROR_FILE_NOT_FOUND && failed == ERROR_SUCCESS)
            failed = one;
    }
    return failed;
}

// Removes folder, a folder made by CreateAdminOnlyFolder, with what the installer left in it
// (see EmptyFolder). ERROR_SUCCESS, or the first error met.
DWORD RemoveFolderTree(const wchar_t* folder) {
    std::wstring base, name;
    if (!SplitLast(folder, base, name))
        return ERROR_BAD_PATHNAME;
    std::vector<std::wstring> below = {name};
    if (DWORD error = EmptyFolder(base, below))
        return error;
    // Every handle below it is closed now, so the folder itself can go.
    TFolderChain chain;
    DWORD error = chain.Open(base, {});
    return error == ERROR_SUCCESS ? chain.Delete(name, true) : error;
}

const wchar_t kCompanionPrefix[] = L"GlowdexCompanion";

// Removes one folder an earlier run left, when it is one: the temp folders are open to every user
// for new items, so it is held without delete sharing and proven a folder only administrators can
// change (where the system keeps access lists) before anything below it goes. The installer
// first: while it still runs, its image cannot be deleted, and nothing of its folder is touched.
void RemoveLeftFolder(const wchar_t* base, const wchar_t* name) {
    TFolderChain held;
    if (held.Open(base, {name}) != ERROR_SUCCESS)
        return;
    if (SecurityIsKept() && CheckAdminOnly(held.Last()) != ERROR_SUCCESS)
        return;
    DWORD installer = held.Delete(g_playClaw->fileName, false);
    if (installer != ERROR_SUCCESS && installer != ERROR_FILE_NOT_FOUND)
        return;
    // Let go, so the folder itself can be deleted: its list keeps anyone else from replacing it.
    held.Close();
    wchar_t folder[MAX_PATH];
    if (JoinText(folder, MAX_PATH, {base, SeparatorAfter(base), name}))
        RemoveFolderTree(folder);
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
        made_ = CreateAdminOnlyFolder(kCompanionPrefix, path_);
        return made_;
    }
    const wchar_t* Path() const { return path_; }
    // The installer still runs from it: it stays.
    void Keep() { made_ = false; }

private:
    void Remove() {
        if (!made_)
            return;
        DWORD error = RemoveFolderTree(path_);
        if (error == ERROR_SUCCESS)
            return;
        JoinText(report_.line, kReportCapacity, {L"The PlayClaw installer's folder could not be removed: ", path_});
        report_.LogError(report_.line, error);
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
DWORD SaveCheckedCopy(const azHTTP& http, const wchar_t* folder, const wchar_t* fileName, const uint8_t* pinned) {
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

// How long the folder browser may go without answering before the wizard's frame is given back.
// Windows itself takes a window that has not taken its messages for 5 s as not responding.
const DWORD kBrowserSilenceMs = 5000;
const UINT kBrowserProbeMs = 100;

// Watches the open folder browser from the step's thread. The browser is modal, so the wizard's
// frame is disabled while it is open and neither Cancel nor the close box can reach the step; a
// shell folder that stops answering in it would hold the wizard that way for good. Once the
// browser has not answered for kBrowserSilenceMs, the frame is enabled again, so that Cancel and
// the close box can end the step, which leaves the browser behind (RunAside).
class TBrowserWatch {
public:
    TBrowserWatch(TReportChannel& report, HWND owner) : report_(report), owner_(owner) {}
    HWND volatile* Shown() { return &shown_->window; }
    std::shared_ptr<void> Keep() const { return shown_; }
    void operator()() {
        HWND browser = shown_->window;
        if (given_ || !browser || !owner_)
            return;
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(browser, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kBrowserProbeMs, &answer) ||
            !IsWindow(browser)) {
            silentSince_ = 0;
            return;
        }
        const ULONGLONG now = GetTickCount64();
        if (!silentSince_)
            silentSince_ = now;
        if (now - silentSince_ < kBrowserSilenceMs)
            return;
        given_ = true;
        EnableWindow(owner_, TRUE);
        report_.Log(L"The folder browser does not answer; Cancel or closing the wizard ends the step");
    }

private:
    struct OpenBrowser {
        HWND volatile window = nullptr;
    };
    TReportChannel& report_;
    HWND owner_;
    // Shared with the browser's thread, which may outlive the step.
    std::shared_ptr<OpenBrowser> shown_ = std::make_shared<OpenBrowser>();
    ULONGLONG silentSince_ = 0;
    bool given_ = false;
};

int ChoosePlayClawFolder(TReportChannel& report, const char* stopRequest) {
    // The browser is modal to the wizard's frame and closes when the step is stopped; it runs
    // aside, since the shell may hang in a network folder the user opens in it.
    auto chosen = std::make_shared<std::array<wchar_t, MAX_PATH>>();
    HWND owner = g_playClawOwner;
    TBrowserWatch watch(report, owner);
    HWND volatile* shown = watch.Shown();
    DWORD result = RunAside(
        [chosen, owner, shown, keep = watch.Keep()](const char* stop) -> DWORD {
            wchar_t folder[MAX_PATH];
            switch (BrowseForFolderPath(owner, L"Save PlayClaw", nullptr, folder, stop, shown)) {
            case FolderChoice::Chosen:
                lstrcpynW(chosen->data(), folder, MAX_PATH);
                return ERROR_SUCCESS;
            case FolderChoice::NotAFolder:
                return ERROR_DIRECTORY;
            case FolderChoice::Closed:
                break;
            }
            return ERROR_CANCELLED;
        },
        stopRequest, std::ref(watch));
    if (result == ERROR_DIRECTORY)
        report.Log(L"The chosen item is not a folder of the file system");
    if (result != ERROR_SUCCESS || StopRequested(stopRequest))
        return 0;
    lstrcpynW(g_playClawPath, chosen->data(), kPathCapacity);
    return 1;
}

int InstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest) {
    const PlayClawSettings& settings = *g_playClaw;
    // Shared with the save at the end, which may outlive the step in a folder that stops answering.
    std::shared_ptr<azHTTP> shared(new (std::nothrow) azHTTP(kUserAgent, nullptr, nullptr, nullptr));
    if (!shared)
        return InstallFailed(report, L"There was not enough memory to hold the download");
    azHTTP& http = *shared;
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
        DownloadFailed(report);
        report.Log(L"The chosen folder's path is too long for the installer's file name");
        return 1;
    }

    // The chosen folder is often one a standard user can write (Downloads), so it only ever gets
    // the checked file, at the end. That it can take it is proven first, before anything is asked
    // of the server, so a folder that cannot is reported at once with the reason, instead of after
    // the whole body has arrived.
    std::wstring chosenFolder = chosen;
    DWORD proven = RunAside(
        [chosenFolder](const char*) -> DWORD {
            if (g_chosenFolderHook)
                g_chosenFolderHook();
            return ProveChosenFolder(chosenFolder.c_str());
        },
        stopRequest);
    if (StopRequested(stopRequest)) {
        ReportLine(report, L"Installing PlayClaw canceled");
        return 1;
    }
    if (proven != ERROR_SUCCESS) {
        DownloadFailed(report);
        JoinText(report.line, kReportCapacity,
                 {L"The download cannot be saved in the chosen folder: ", g_playClawPath});
        report.LogError(report.line, proven);
        return 1;
    }
    // The installer runs elevated. Saved where an unelevated program could write (beside a DLL it
    // planted, or swapped after the check), it would run what that program chose; so it is saved,
    // checked and started in a new folder only administrators can write.
    TCompanionFolder folder(report);
    wchar_t installer[MAX_PATH];
    if (!folder.Create()) {
        DWORD error = GetLastError();
        DownloadFailed(report);
        report.LogError(L"No folder that only administrators can write could be made for the PlayClaw installer",
                        error);
        return 1;
    }
    UniqueHandle file;
    // By path: the folder was made just now with a list that lets only administrators in.
    if (JoinText(installer, MAX_PATH, {folder.Path(), L"\\", settings.fileName}))
        file.reset(CreateFileW(installer, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        DownloadFailed(report);
        report.LogError(L"The PlayClaw installer cannot be saved in its folder for administrators", error);
        return 1;
    }
    bool saved = http.Get(url);
    HttpFailureInfo failure = http.FailureInfo();
    // Whatever page a server sends with another status, it is not the installer; and a body whose
    // end only the connection's close marked may be cut anywhere.
    if (saved && http.Status() != 200)
        saved = false, failure = HttpFailureInfo{HttpFailure::HttpStatus, http.Status()};
    else if (saved && !http.BodyFramed())
        saved = false, failure = HttpFailureInfo{http.UnframedReason(), 0};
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
    // A Cancel that came while the body was checked: nothing starts after it.
    if (StopRequested(stopRequest)) {
        ReportLine(report, L"Installing PlayClaw canceled");
        return 1;
    }
    int result = RunInstaller(report, wait, installer, folder.Path(), locked, stopRequest);
    if (result == kLeftRunning) {
        // The installer still runs from its folder: the next run of this program removes it
        // once the installer has exited.
        folder.Keep();
        report.Log(WizardClosed() ? L"The PlayClaw installer is not saved in the chosen folder, since the wizard was "
                                    L"closed"
                                  : L"The PlayClaw installer is not saved in the chosen folder, since it was canceled");
        return 1;
    }
    // Last, whatever the installer's exit: the user asked for the file in the chosen folder. A copy
    // that cannot be made is logged; what the installer did stands.
    std::array<uint8_t, kSha256Size> pin;
    std::memcpy(pin.data(), pinned, kSha256Size);
    std::wstring fileName = settings.fileName;
    DWORD copied = RunAside(
        [shared, chosenFolder, fileName, pin](const char*) -> DWORD {
            if (g_chosenFolderHook)
                g_chosenFolderHook();
            return SaveCheckedCopy(*shared, chosenFolder.c_str(), fileName.c_str(), pin.data());
        },
        stopRequest);
    if (copied) {
        JoinText(report.line, kReportCapacity,
                 {L"The checked PlayClaw installer could not be saved in the chosen folder: ", g_playClawPath});
        report.LogError(report.line, copied);
    }
    return result;
}

void RemoveLeftPlayClawFolders() {
    wchar_t bases[2][MAX_PATH];
    AdminOnlyFolderBases(bases);
    for (const wchar_t* base : bases) {
        wchar_t pattern[MAX_PATH];
        WIN32_FIND_DATAW found;
        if (!base[0] || !JoinText(pattern, MAX_PATH, {base, SeparatorAfter(base), kCompanionPrefix, L"-*"}))
            continue;
        HANDLE find = FindFirstFileW(pattern, &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveLeftFolder(base, found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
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
    if (!ChoosePlayClawFolder(report, stopRequest)) {
        ReportLine(report, L"Installing PlayClaw canceled");
        return;
    }
    ReportLine(report, L"Download and install PlayClaw");
    if (InstallPlayClaw(report, wait, stopRequest) == 0)
        ReportLine(report, L"PlayClaw install complete");
}
