// The companion download against the local HTTP server, which serves the stand-in installer under
// the product's path: the folder browser driven through its own window from another thread as a
// user would, the digest check, the start of the installer from a folder only administrators can
// write, Cancel and the close box during the download, and every line of the log and view.
#include "download/CompanionDownload.h"
#include "platform/AdminOnly.h"
#include "platform/FolderBrowser.h"

#include <aclapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/FileHash.h"
#include "download/Http.h"
#include "download/PlayClawSettings.h"
#include "engine/InstallRun.h"
#include "engine/PayloadStore.h"
#include "platform/ProgramStart.h"
#include "platform/Reporting.h"
#include "tests/win/support/PlantLink.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/TestRun.h"
#include "tests/win/support/WaitUntil.h"

namespace {

const std::wstring kInstallerName = L"playclaw5.3045.exe";

std::vector<DWORD> g_waits;
void RecordWait(DWORD milliseconds, const char*) {
    g_waits.push_back(milliseconds);
}

struct FindBrowser {
    HWND found = nullptr;
};

BOOL CALLBACK HasTitleText(HWND child, LPARAM lParam) {
    wchar_t text[64] = L"";
    GetWindowTextW(child, text, 64);
    if (lstrcmpW(text, L"Save PlayClaw") != 0)
        return TRUE;
    *reinterpret_cast<bool*>(lParam) = true;
    return FALSE;
}

// A dialog of this process that shows the browser's title text.
BOOL CALLBACK IsBrowser(HWND window, LPARAM lParam) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (process != GetCurrentProcessId() || lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    bool titled = false;
    EnumChildWindows(window, HasTitleText, reinterpret_cast<LPARAM>(&titled));
    if (!titled)
        return TRUE;
    reinterpret_cast<FindBrowser*>(lParam)->found = window;
    return FALSE;
}

HWND FindFolderBrowser() {
    FindBrowser search;
    EnumWindows(IsBrowser, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits on its own thread for the folder browser, then selects folder and presses OK, or presses
// Cancel when folder is empty. Its owner destroys it once the code that shows the browser has
// returned; a driver still waiting then gives up at once.
class BrowserDriver {
public:
    explicit BrowserDriver(std::wstring folder) : folder_(std::move(folder)) {
        thread_ = std::thread([this] { Drive(); });
    }
    // Selects an item of the shell's namespace, which need not be a folder of the file system.
    explicit BrowserDriver(PCIDLIST_ABSOLUTE item) : item_(item) {
        thread_ = std::thread([this] { Drive(); });
    }
    ~BrowserDriver() {
        done_ = true;
        thread_.join();
    }
    bool Drove() const { return drove_; }

private:
    void Drive() {
        HWND browser = nullptr;
        if (!WaitUntil([&] { return done_ || (browser = FindFolderBrowser()) != nullptr; }, 60000) || !browser)
            return;
        int button = IDCANCEL;
        if (!folder_.empty()) {
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder_.c_str()));
            button = IDOK;
        } else if (item_) {
            SendMessageW(browser, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item_));
            button = IDOK;
        }
        PostMessageW(GetDlgItem(browser, button), BM_CLICK, 0, 0);
        drove_ = WaitUntil([&] { return !IsWindow(browser); }, 30000);
    }
    std::wstring folder_;
    PCIDLIST_ABSOLUTE item_ = nullptr;
    std::atomic<bool> done_{false};
    std::atomic<bool> drove_{false};
    std::thread thread_;
};

// A folder at the root of drive C: the browser's tree reaches it without passing hidden folders.
class ChosenFolder {
public:
    explicit ChosenFolder(const wchar_t* name) {
        path_ = L"C:\\glowdex-companion-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter_++) + L"\\" + name;
        SHCreateDirectoryExW(nullptr, path_.c_str(), nullptr);
    }
    ~ChosenFolder() { RemoveTree(path_.substr(0, path_.find(L'\\', 3))); }
    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    static inline int counter_ = 0;
    std::wstring path_;
};

// The names in a folder, sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (lstrcmpW(found.cFileName, L".") && lstrcmpW(found.cFileName, L".."))
            names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The download's folders for administrators under the Windows temp folder.
std::vector<std::wstring> CompanionFolders() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring temp = std::wstring(windows) + L"\\Temp";
    std::vector<std::wstring> folders;
    for (const std::wstring& name : NamesIn(temp)) {
        if (name.rfind(L"GlowdexCompanion-", 0) == 0)
            folders.push_back(temp + L"\\" + name);
    }
    return folders;
}

// True once the download's file exists in a folder for administrators made since before: the
// request is then on its way.
bool DownloadIsUnderWay(const std::vector<std::wstring>& before) {
    for (const std::wstring& folder : CompanionFolders()) {
        if (std::find(before.begin(), before.end(), folder) == before.end() &&
            FileExists(folder + L"\\" + kInstallerName))
            return true;
    }
    return false;
}

std::string StandIn() {
    return ReadFileBytes(GLOWDEX_STANDIN_INSTALLER);
}

void WriteText(const std::wstring& file, const char* text) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(handle, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(handle);
}

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        logPath = temp.File(L"install.log");
        ASSERT_TRUE(g_testLog.Open(logPath.c_str()));
        page = std::make_unique<TestPage>();
        g_waits.clear();
        g_testJob.wait = RecordWait;
        g_playClawPath[0] = L'\0';
        settings = *builtSettings;
        g_playClaw = &settings;
        for (const wchar_t* name :
             {L"GLOWDEX_STANDIN_EXIT", L"GLOWDEX_STANDIN_LOAD", L"GLOWDEX_PLANTED_MARK", L"GLOWDEX_STANDIN_STAY"})
            SetEnvironmentVariableW(name, nullptr);
        g_playClawOwner = nullptr;
        g_chosenFolderHook = nullptr;
        g_folderSelectedHook = nullptr;
        notePath = temp.File(L"started.txt");
        SetEnvironmentVariableW(L"GLOWDEX_STANDIN_NOTE", notePath.c_str());
        companionFoldersBefore = CompanionFolders();
    }
    void TearDown() override {
        g_playClaw = builtSettings;
        g_playClawOwner = nullptr;
        page.reset();
        g_testLog.Close();
    }
    // Runs the step on this thread while a driver answers the browser.
    void RunStep(const std::wstring& choice, const char* stopRequest = nullptr) {
        {
            BrowserDriver driver(choice);
            DownloadAndInstallPlayClaw(g_testReport, g_testJob.wait, stopRequest);
        }
        g_testLog.Close();
        log = ReadLogMessages(logPath);
    }
    void ServeFrom(const wchar_t* route) {
        path = std::wstring(route) + builtSettings->path;
        settings.path = path.c_str();
    }
    static std::wstring Url(const std::wstring& path) { return L"http://127.0.0.1" + path; }
    // Waits for until(), handling meanwhile the reports the run sends to the page on this thread.
    template <typename Until> static bool PumpUntil(Until until, DWORD milliseconds) {
        return WaitUntil(
            [&] {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                return until();
            },
            milliseconds);
    }
    bool StartRun() {
        g_testJob.module = GetModuleHandleW(nullptr);
        g_testCompanionStep = DownloadAndInstallPlayClaw;
        g_testOfferCompanion = true;
        return g_testThread->Start(RunTestJob);
    }
    bool Viewed(const wchar_t* line) const {
        return std::find(page->viewLines.begin(), page->viewLines.end(), line) != page->viewLines.end();
    }

    static inline const PlayClawSettings* const builtSettings = g_playClaw;
    PlayClawSettings settings{};
    std::wstring path;
    TempFolder temp;
    std::wstring logPath, notePath;
    std::vector<std::wstring> companionFoldersBefore;
    std::unique_ptr<TestPage> page;
    std::vector<std::string> log;
};

TEST_F(CompanionTest, CancelledBrowserEndsTheStepWithItsOwnLine) {
    RunStep(L"");
    EXPECT_EQ(std::vector<std::wstring>{L"Installing PlayClaw canceled\n"}, page->viewLines);
    EXPECT_EQ(std::vector<std::string>{"Installing PlayClaw canceled\n"}, log);
}

TEST_F(CompanionTest, ConfirmedBrowserGivesTheChosenFolder) {
    ChosenFolder folder(L"target");
    int chosen = 0;
    {
        BrowserDriver driver(folder.Path());
        chosen = ChoosePlayClawFolder(g_testReport);
        g_testLog.Close();
    }
    EXPECT_EQ(1, chosen);
    EXPECT_EQ(folder.Path(), std::wstring(g_playClawPath));
    EXPECT_TRUE(page->viewLines.empty());
}

// "Computer" has no path of its own: saving there would fall back on the current folder.
TEST_F(CompanionTest, ItemWithoutAFileSystemPathCountsAsNoChoice) {
    PIDLIST_ABSOLUTE computer = nullptr;
    ASSERT_EQ(S_OK, SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer));
    int chosen = -1;
    {
        BrowserDriver driver(computer);
        chosen = ChoosePlayClawFolder(g_testReport);
    }
    CoTaskMemFree(computer);
    g_testLog.Close();
    EXPECT_EQ(0, chosen);
    EXPECT_STREQ(L"", g_playClawPath);
    EXPECT_EQ(std::vector<std::string>{"The chosen item is not a folder of the file system"}, ReadLogMessages(logPath));
}

// The note the stand-in wrote: its command line, its own path, its working folder.
std::vector<std::wstring> StartNote(const std::wstring& file) {
    std::string bytes = ReadFileBytes(file);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> lines;
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

struct ExitCase {
    int code;
    bool completes;
};

class InstallerExitTest : public CompanionTest, public ::testing::WithParamInterface<ExitCase> {};

// Every line of the log and the view, in order, for each way the installer can end.
TEST_P(InstallerExitTest, IsJudgedByItsExitCode) {
    ChosenFolder folder(L"exit");
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_EXIT", std::to_wstring(GetParam().code).c_str());
    RunStep(folder.Path());

    std::wstring installer = folder.File(kInstallerName);
    std::wstring last = GetParam().completes ? L"PlayClaw install complete\n" : L"Installing PlayClaw canceled\n";
    std::wstring url = Url(builtSettings->path);
    EXPECT_EQ((std::vector<std::wstring>{L"Download and install PlayClaw\n", L"Download: " + url + L"\n",
                                         L"Download PlayClaw complete\n", last}),
              page->viewLines);
    // The messages keep their line feeds in the log.
    EXPECT_EQ(
        (std::vector<std::string>{"Download and install PlayClaw\n", "Download: " + Ansi(url) + "\n",
                                  "Save PlayClaw to:", Ansi(installer), "Download PlayClaw complete\n", Ansi(last)}),
        log);
    EXPECT_EQ(GetParam().completes ? (std::vector<DWORD>{100, 100}) : std::vector<DWORD>{}, g_waits);
    EXPECT_EQ(StandIn(), ReadFileBytes(installer)) << "the verified installer is saved in the folder";
    EXPECT_EQ(std::vector<std::wstring>{kInstallerName}, NamesIn(folder.Path())) << "and nothing else";

    // It ran from a folder of its own under the Windows temp folder, as its working folder, and
    // that folder went with it.
    std::vector<std::wstring> note = StartNote(notePath);
    ASSERT_EQ(3u, note.size());
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring started = note[1], startedIn = note[2];
    EXPECT_EQ(
        0, lstrcmpiW((std::wstring(windows) + L"\\Temp").c_str(), startedIn.substr(0, startedIn.rfind(L'\\')).c_str()))
        << Ansi(startedIn);
    EXPECT_EQ(0, lstrcmpiW((startedIn + L"\\" + kInstallerName).c_str(), started.c_str())) << Ansi(started);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(startedIn.c_str())) << "the folder was removed";
    EXPECT_FALSE(FileExists(folder.File(L"playclaw-started.txt")));
}

INSTANTIATE_TEST_SUITE_P(Codes, InstallerExitTest,
                         ::testing::Values(ExitCase{0, true}, ExitCase{1, false}, ExitCase{2, false},
                                           ExitCase{3, true}));

TEST_F(CompanionTest, FolderWithABlankStartsTheInstallerNotAProgramNamedByItsFirstWord) {
    ChosenFolder folder(L"Play Claw");
    // What an unquoted command line would start instead: "C:\...\Play" with arguments.
    std::wstring decoy = folder.Path().substr(0, folder.Path().rfind(L'\\')) + L"\\Play.exe";
    ASSERT_TRUE(CopyFileW(GLOWDEX_STANDIN_INSTALLER, decoy.c_str(), FALSE));
    RunStep(folder.Path());

    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_TRUE(FileExists(folder.File(kInstallerName)));
    std::vector<std::wstring> note = StartNote(notePath);
    ASSERT_EQ(3u, note.size());
    EXPECT_EQ(0, lstrcmpiW((L"\"" + note[1] + L"\"").c_str(), note[0].c_str())) << "started by its full path, quoted";
    EXPECT_EQ(0, lstrcmpiW((note[2] + L"\\" + kInstallerName).c_str(), note[1].c_str())) << Ansi(note[1]);
}

TEST_F(CompanionTest, DriveRootGetsNoSecondBackslash) {
    const std::wstring installer = L"C:\\" + kInstallerName;
    DeleteFileW(installer.c_str());
    RunStep(L"C:\\");
    EXPECT_EQ(installer, std::wstring(g_playClawPath));
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_TRUE(FileExists(installer));
    DeleteFileW(installer.c_str());
}

// Downloads that must not be started; an older installer in the folder survives each of them.
struct RejectedCase {
    const wchar_t* route;
    bool saved; // the body arrived and was checked (else the download itself failed)
    const char* why;
};

class RejectedDownloadTest : public CompanionTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedDownloadTest, StartsNothingAndKeepsTheOlderInstaller) {
    ChosenFolder folder(L"older");
    std::wstring installer = folder.File(kInstallerName);
    WriteText(installer, "older");
    ServeFrom(GetParam().route);
    RunStep(folder.Path());

    std::vector<std::wstring> view = {L"Download and install PlayClaw\n", L"Download: " + Url(path) + L"\n"};
    if (GetParam().saved) {
        view.push_back(L"Download PlayClaw complete\n");
        view.push_back(L"PlayClaw install failed\n");
    } else {
        view.push_back(L"Download PlayClaw failed\n");
    }
    EXPECT_EQ(view, page->viewLines);
    ASSERT_GE(log.size(), 2u);
    // A check that failed says why before its failure line; a download that failed, after it.
    const std::string& why = GetParam().saved ? log[log.size() - 2] : log.back();
    EXPECT_NE(std::string::npos, why.find(GetParam().why)) << why;
    EXPECT_EQ("older", ReadFileBytes(installer));
    EXPECT_EQ(std::vector<std::wstring>{kInstallerName}, NamesIn(folder.Path()));
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "a folder of the download was left";
    EXPECT_FALSE(FileExists(notePath));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedDownloadTest,
    ::testing::Values(RejectedCase{L"/tampered", true, "does not match its pinned SHA-256 digest"},
                      RejectedCase{L"/notfound", false, "The server answered with HTTP status 404"},
                      RejectedCase{L"/empty", false, "The server sent an empty body"},
                      RejectedCase{L"/cut", false, "The connection ended before the whole download arrived"},
                      RejectedCase{L"/bomb", false, "refused as a compression bomb"},
                      RejectedCase{L"/redirectnowhere", false, "redirect status 302 but no Location"},
                      RejectedCase{L"/redirectloopback", false, "loopback, link-local or private address"},
                      // Each named for what it was, before any digest is taken.
                      RejectedCase{L"/unavailable/empty", false, "The server answered with HTTP status 503"},
                      RejectedCase{L"/unavailable/bomb", false, "The server answered with HTTP status 503"},
                      RejectedCase{L"/brotli", false, "in a content encoding other than gzip or deflate"},
                      RejectedCase{L"/stacked", false, "in several content encodings at once"},
                      RejectedCase{L"/cutunframed", false, "without a length and closed the connection"},
                      RejectedCase{L"/cutbetweenmembers", false, "gzip may go on in another member"},
                      RejectedCase{L"/longencoding", false, "Content-Encoding of 260 characters or more"}));

// A checked file that Windows will not start (here the pinned bytes are a thousand zeros, no
// program at all): the log gives the error code of the start and its name.
TEST_F(CompanionTest, AStartThatFailsIsLoggedWithItsErrorCode) {
    ChosenFolder folder(L"nostart");
    settings.path = L"/zeros/1000";
    settings.sha256 = "541b3e9daa09b20bf85fa273e5cbd3e80185aa4ec298e765db87742b70138a53";
    RunStep(folder.Path());
    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install failed\n", page->viewLines.back());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(0u, log[log.size() - 2].find("The PlayClaw installer could not be started: error "))
        << log[log.size() - 2];
    EXPECT_NE(std::string::npos, log[log.size() - 2].find("(ERROR_")) << "the code has its name";
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
}

TEST_F(CompanionTest, VerifiedDownloadReplacesTheOlderInstaller) {
    ChosenFolder folder(L"replace");
    std::wstring installer = folder.File(kInstallerName);
    WriteText(installer, "older");
    ServeFrom(L"/gzip");
    RunStep(folder.Path());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_EQ(StandIn(), ReadFileBytes(installer));
}

// The checked installer is saved in the chosen folder last: a save that fails there (here a folder
// holds its name) is logged with its reason, and the installation it ran stands.
TEST_F(CompanionTest, ASaveThatFailsAtTheEndLeavesTheInstallationAsItWent) {
    ChosenFolder folder(L"blocked");
    const std::wstring installer = folder.File(kInstallerName);
    ASSERT_TRUE(CreateDirectoryW(installer.c_str(), nullptr));
    RunStep(folder.Path());

    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_TRUE(FileExists(notePath)) << "the installer ran";
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("The checked PlayClaw installer could not be saved in the chosen folder: " + Ansi(installer),
              log[log.size() - 3]);
    EXPECT_EQ(0u, log[log.size() - 2].find("BAD: GetLastError = ")) << log[log.size() - 2];
    EXPECT_EQ(std::vector<std::wstring>{kInstallerName}, NamesIn(folder.Path())) << "no staged file is left";
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
}

TEST_F(CompanionTest, WithoutAPinnedDigestNothingIsAskedDownloadedOrStarted) {
    settings.sha256 = "";
    bool browserShown = false;
    {
        // Cancels a browser that should never show, so a fault fails the test instead of hanging it.
        BrowserDriver driver(L"");
        DownloadAndInstallPlayClaw(g_testReport, g_testJob.wait, nullptr);
        g_testLog.Close();
        browserShown = driver.Drove();
    }
    log = ReadLogMessages(logPath);
    EXPECT_FALSE(browserShown);
    EXPECT_EQ(std::vector<std::wstring>{L"PlayClaw install failed\n"}, page->viewLines);
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("No SHA-256 digest"));
}

// What is checked is what starts: while the check's handle is open, the file cannot be written,
// replaced or renamed away, yet it can still be started.
TEST_F(CompanionTest, CheckedFileIsLockedAgainstChangeUntilStarted) {
    ChosenFolder folder(L"locked");
    std::wstring installer = folder.File(kInstallerName), other = folder.File(L"other.exe");
    ASSERT_TRUE(CopyFileW(GLOWDEX_STANDIN_INSTALLER, installer.c_str(), FALSE));
    WriteText(other, "other");
    HANDLE locked = OpenLockedForCheck(installer.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    uint8_t digest[kSha256Size], expected[kSha256Size];
    ASSERT_TRUE(HandleSha256(locked, digest));
    ASSERT_TRUE(ParseSha256(builtSettings->sha256, expected));
    EXPECT_EQ(0, memcmp(digest, expected, kSha256Size)) << "the build pinned the served stand-in";

    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(MoveFileExW(other.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExW(installer.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(installer.c_str()));
    std::wstring commandLine = L"\"" + installer + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               folder.Path().c_str(), &startup, &process));
    CloseHandle(locked);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 30000));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(StandIn(), ReadFileBytes(installer));
}

// The whole run: the step comes after a plan that failed or was stopped, before the run's end.
class RunEndTest : public CompanionTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        g_testPlan.clear();
        RemoveRegistryKey(L"SOFTWARE\\Nimbrel");
        CompanionTest::TearDown();
    }
};

TEST_P(RunEndTest, StepFollowsAPlanThatEndedEarly) {
    bool stopped = GetParam();
    g_testJob.module = GetModuleHandleW(nullptr);
    g_testCompanionStep = DownloadAndInstallPlayClaw;
    g_testOfferCompanion = true;
    g_testPlan.clear();
    ITEM_ACTION entry = {};
    if (stopped) {
        entry.resource_id = 51; // its first item creates the settings key; the stop comes after it
        entry.total = 20;
        page->stopAtPosition = 1;
    } else {
        entry.resource_id = 50; // its base folder is the chosen folder, here one that cannot be made
        entry.total = 124;
        lstrcpynW(g_testJob.installDir, L"relative\\folder", 260);
    }
    g_testPlan.add(entry);
    ChosenFolder folder(L"run");
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(g_testThread->Start(RunTestJob));
        ASSERT_TRUE(page->WaitForOutcome(120000)) << "the run never reported its outcome";
        ASSERT_TRUE(g_testThread->Wait(10000));
    }
    g_testLog.Close();
    log = ReadLogMessages(logPath);

    EXPECT_EQ(std::vector<int>{1}, page->outcomes) << "the step does not change the outcome";
    std::vector<std::wstring> tail = {L"Download and install PlayClaw\n",
                                      L"Download: " + Url(builtSettings->path) + L"\n", L"Download PlayClaw complete\n",
                                      L"PlayClaw install complete\n"};
    ASSERT_GE(page->viewLines.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::wstring>(page->viewLines.end() - 4, page->viewLines.end()));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("PlayClaw install complete\n", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
    EXPECT_EQ(L"done:1", page->events.back());
}

INSTANTIATE_TEST_SUITE_P(Plans, RunEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stopped" : "Failed"; });

// Sets the stop request once the download's file exists in its folder for administrators, that
// is, once the request is on its way; records when.
class StopWhenDownloading {
public:
    StopWhenDownloading(std::vector<std::wstring> before, char& stop) : before_(std::move(before)), stop_(stop) {
        thread_ = std::thread([this] {
            if (!WaitUntil([this] { return done_ || DownloadIsUnderWay(before_); }, 60000) || done_)
                return;
            Sleep(300);
            stoppedAt_ = GetTickCount64();
            *static_cast<volatile char*>(&stop_) = 1;
        });
    }
    ~StopWhenDownloading() {
        done_ = true;
        thread_.join();
    }
    ULONGLONG StoppedAt() const { return stoppedAt_; }

private:
    std::vector<std::wstring> before_;
    char& stop_;
    std::atomic<bool> done_{false};
    std::atomic<ULONGLONG> stoppedAt_{0};
    std::thread thread_;
};

class CanceledDownloadTest : public CompanionTest, public ::testing::WithParamInterface<const wchar_t*> {};

// Cancel while the server holds the download back: the step ends canceled within about a second,
// nothing is saved anywhere and the older installer stays.
TEST_P(CanceledDownloadTest, EndsTheStepSoonWithNothingSaved) {
    ChosenFolder folder(L"cancel");
    std::wstring installer = folder.File(kInstallerName);
    WriteText(installer, "older");
    ServeFrom(GetParam());
    char stop = 0;
    ULONGLONG stoppedAt = 0, ended = 0;
    {
        StopWhenDownloading stopper(companionFoldersBefore, stop);
        RunStep(folder.Path(), &stop);
        ended = GetTickCount64();
        stoppedAt = stopper.StoppedAt();
    }
    ASSERT_NE(0u, stoppedAt) << "the download never started";
    EXPECT_LT(ended - stoppedAt, 1500u);
    EXPECT_EQ((std::vector<std::wstring>{L"Download and install PlayClaw\n", L"Download: " + Url(path) + L"\n",
                                         L"Installing PlayClaw canceled\n"}),
              page->viewLines);
    EXPECT_EQ("older", ReadFileBytes(installer));
    EXPECT_EQ(std::vector<std::wstring>{kInstallerName}, NamesIn(folder.Path()));
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "the partial download was left";
}

INSTANTIATE_TEST_SUITE_P(Servers, CanceledDownloadTest, ::testing::Values(L"/silent", L"/trickle"));

// The close box during the download: the run ends by itself inside EndInstallation's wait, and
// its log is whole.
TEST_F(CompanionTest, ClosingTheWizardDuringTheDownloadLetsTheRunEndByItself) {
    g_testJob.module = GetModuleHandleW(nullptr);
    g_testCompanionStep = DownloadAndInstallPlayClaw;
    g_testOfferCompanion = true;
    g_testPlan.clear();
    ChosenFolder folder(L"close");
    ServeFrom(L"/trickle");
    bool ended = false;
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(g_testThread->Start(RunTestJob));
        // The run's reports are sent to the page on this thread: they are handled while waiting.
        ASSERT_TRUE(WaitUntil(
            [&] {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                return DownloadIsUnderWay(companionFoldersBefore);
            },
            60000))
            << "the download never started";
        Sleep(300);
        page.reset(); // the wizard's windows go first, as when the frame closes
        ULONGLONG closed = GetTickCount64();
        ended = EndInstallation(g_testJob, *g_testThread, 3000);
        EXPECT_LT(GetTickCount64() - closed, 1500u) << "the download did not end soon after the close";
    }
    // EndInstallation is true only when the thread ended by itself, before any TerminateThread.
    EXPECT_TRUE(ended) << "the run had to be ended by force";
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("Installing PlayClaw canceled\n", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "the partial download was left";
}

// The running companion installer: the process of the stand-in, found by its file name.
HANDLE OpenRunningInstaller() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, kInstallerName.c_str()) == 0)
            found = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// The user is working in the companion installer: the wait for it has no limit, and closing the
// wizard meanwhile leaves it running, which the log says; the run still ends by itself at once.
TEST_F(CompanionTest, ClosingTheWizardWhileTheInstallerRunsLeavesItRunning) {
    ChosenFolder folder(L"running");
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", L"30000");
    g_testPlan.clear();
    bool ended = false;
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(StartRun());
        ASSERT_TRUE(PumpUntil([&] { return FileExists(notePath); }, 60000)) << "the installer never started";
        Sleep(500);
        EXPECT_TRUE(g_testThread->IsRunning()) << "the run waits for the installer";
        page.reset(); // the wizard's windows go first, as when the frame closes
        ULONGLONG closed = GetTickCount64();
        ended = EndInstallation(g_testJob, *g_testThread, 3000);
        EXPECT_LT(GetTickCount64() - closed, 1500u);
    }
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", nullptr);
    EXPECT_TRUE(ended) << "the run had to be ended by force";
    HANDLE installer = OpenRunningInstaller();
    EXPECT_NE(nullptr, installer) << "the installer was ended with the wizard";
    if (installer) {
        TerminateProcess(installer, 0);
        WaitForSingleObject(installer, 10000);
        CloseHandle(installer);
    }
    std::vector<std::wstring> note = StartNote(notePath);
    if (note.size() == 3)
        RemoveTree(note[2]); // the folder it ran from stays while it runs
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   "The wizard was closed while the PlayClaw installer runs; it is left running"));
    EXPECT_EQ("End installation", log.back());
    EXPECT_FALSE(FileExists(folder.File(kInstallerName))) << "the wizard ends without saving the copy";
}

// Cancel during the plan ends the plan; the download is still offered, and a second Cancel during
// it ends it within about a second, with nothing left behind.
TEST_F(CompanionTest, CancelDuringThePlanThenDuringTheDownloadEndsTheDownload) {
    g_testPlan.clear();
    ITEM_ACTION entry = {};
    entry.resource_id = 51; // its first item creates the settings key; the stop comes after it
    entry.total = 20;
    page->stopAtPosition = 1;
    g_testPlan.add(entry);
    ChosenFolder folder(L"twice");
    ServeFrom(L"/trickle");
    ULONGLONG canceled = 0, ended = 0;
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(StartRun());
        ASSERT_TRUE(PumpUntil([&] { return DownloadIsUnderWay(companionFoldersBefore); }, 60000))
            << "the download never started";
        Sleep(300);
        canceled = GetTickCount64();
        StopInstallation(g_testJob, *g_testThread);
        ASSERT_TRUE(PumpUntil([&] { return Viewed(L"Installing PlayClaw canceled\n"); }, 20000))
            << "the second Cancel did not end the download";
        ended = GetTickCount64();
        ASSERT_TRUE(PumpUntil([&] { return !page->outcomes.empty(); }, 20000));
        ASSERT_TRUE(g_testThread->Wait(10000));
    }
    EXPECT_LT(ended - canceled, 1500u);
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "the partial download was left";
    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    g_testPlan.clear();
    RemoveRegistryKey(L"SOFTWARE\\Nimbrel");
}

// A download ended by a rule of its own: the view says it failed, the log says which rule.
struct RuleCase {
    const char* name;
    const wchar_t* route;
    DWORD deadlineMs;
    DWORD progressWindowMs;
    const char* why;
};

const RuleCase kRuleCases[] = {
    {"Deadline", L"/trickle", 2000, 600000, "did not finish within its deadline of 2 s"},
    {"LeastProgress", L"/tricklehead", 600000, 1500, "fewer than 1000 bytes in 1500 ms"},
    {"RedirectToAnotherPort", L"/redirecthttps", 600000, 600000, "port other than the standard one"},
};

class EndedByRuleTest : public CompanionTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(EndedByRuleTest, LogsWhichRuleEndedTheDownload) {
    ChosenFolder folder(L"rule");
    HttpLimits limits = DefaultHttpLimits();
    limits.deadlineMs = GetParam().deadlineMs;
    limits.progressWindowMs = GetParam().progressWindowMs;
    limits.progressBytes = 1000;
    settings.limits = &limits;
    ServeFrom(GetParam().route);
    RunStep(folder.Path());

    EXPECT_EQ((std::vector<std::wstring>{L"Download and install PlayClaw\n", L"Download: " + Url(path) + L"\n",
                                         L"Download PlayClaw failed\n"}),
              page->viewLines);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("Download PlayClaw failed\n", log[log.size() - 2]);
    EXPECT_NE(std::string::npos, log.back().find(GetParam().why)) << log.back() << " follows the failure";
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
}

INSTANTIATE_TEST_SUITE_P(Rules, EndedByRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// A chosen folder that cannot take the file is found before anything is asked of the server (here
// one that would never answer), and the log gives the Windows error code: a folder that is gone,
// and one that is a link to another folder, which gets nothing.
struct UnusableFolderCase {
    const char* name;
    bool link;
    const char* code;
};

class UnusableFolderTest : public CompanionTest, public ::testing::WithParamInterface<UnusableFolderCase> {};

TEST_P(UnusableFolderTest, FailsAtOnceWithTheErrorCode) {
    ChosenFolder folder(L"unusable");
    const std::wstring chosen = folder.File(L"chosen"), elsewhere = temp.File(L"elsewhere");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    if (GetParam().link) {
        ASSERT_TRUE(PlantLink(chosen, elsewhere));
    }
    lstrcpynW(g_playClawPath, chosen.c_str(), MAX_PATH);
    ServeFrom(L"/silent");
    ULONGLONG started = GetTickCount64();
    InstallPlayClaw(g_testReport, g_testJob.wait, nullptr);
    EXPECT_LT(GetTickCount64() - started, 15000u) << "the request was made before the folder was tried";
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    if (GetParam().link)
        RemoveOnHost(chosen);

    EXPECT_EQ((std::vector<std::wstring>{L"Download: " + Url(path) + L"\n", L"Download PlayClaw failed\n"}),
              page->viewLines);
    // The reason follows the failure, as for every failed download.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("Download PlayClaw failed\n", log[log.size() - 3]);
    EXPECT_EQ(0u, log[log.size() - 2].find("The download cannot be saved in the chosen folder: "))
        << log[log.size() - 2];
    EXPECT_EQ(std::string("BAD: GetLastError = ") + GetParam().code + " ", log.back())
        << "the line after it gives the code";
    EXPECT_TRUE(NamesIn(elsewhere).empty());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableFolderTest,
                         ::testing::Values(UnusableFolderCase{"Gone", false, "0x0002"},
                                           UnusableFolderCase{"LinkToAnotherFolder", true, "0x0781"}),
                         [](const ::testing::TestParamInfo<UnusableFolderCase>& info) { return info.param.name; });

// Links an unelevated program planted in the chosen folder, under the installer's own name and
// under the name an interrupted download once left there: the file each names comes through
// unchanged, and the checked installer replaces the link under its name.
TEST_F(CompanionTest, LinksPlantedUnderItsNamesAreNeverWrittenThrough) {
    ChosenFolder folder(L"links");
    const std::wstring partCanary = temp.File(L"part-canary.dll"), finalCanary = temp.File(L"final-canary.dll");
    for (const std::wstring& canary : {partCanary, finalCanary})
        std::ofstream(canary.c_str(), std::ios::binary) << "canary";
    const std::wstring installer = folder.File(kInstallerName);
    ASSERT_TRUE(PlantLink(installer, finalCanary));
    ASSERT_TRUE(PlantLink(installer + L".part", partCanary));

    RunStep(folder.Path());
    RemoveOnHost(installer + L".part");
    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_EQ(StandIn(), ReadFileBytes(installer));
    EXPECT_EQ("canary", ReadFileBytes(finalCanary));
    EXPECT_EQ("canary", ReadFileBytes(partCanary));
}

// The installer runs elevated: a DLL an unelevated program planted in the chosen folder under a
// name the installer loads must never be loaded.
TEST_F(CompanionTest, ADllPlantedInTheChosenFolderIsNeverLoaded) {
    ChosenFolder folder(L"planted");
    ASSERT_TRUE(CopyFileW(GLOWDEX_PLANTED_DLL, folder.File(L"glowdex_planted.dll").c_str(), FALSE));
    std::wstring mark = temp.File(L"planted-loaded.txt");
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_LOAD", L"glowdex_planted.dll");
    SetEnvironmentVariableW(L"GLOWDEX_PLANTED_MARK", mark.c_str());

    // The fixture shows the fault: the installer started from that folder loads the DLL.
    std::wstring beside = folder.File(L"beside.exe");
    ASSERT_TRUE(CopyFileW(GLOWDEX_STANDIN_INSTALLER, beside.c_str(), FALSE));
    PROCESS_INFORMATION process;
    ASSERT_TRUE(StartProgram(beside.c_str(), folder.Path().c_str(), -1, process));
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_TRUE(FileExists(mark)) << "the planted DLL does not load even from its own folder";
    DeleteFileW(mark.c_str());
    DeleteFileW(beside.c_str());

    RunStep(folder.Path());
    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_TRUE(FileExists(notePath)) << "the installer ran";
    EXPECT_FALSE(FileExists(mark)) << "the planted DLL was loaded";
}

// The wizard closes while the folder browser is open: the browser, modal to the wizard's frame,
// closes, and the step and the run end by themselves, in time and with their log whole.
TEST_F(CompanionTest, ClosingTheWizardWithTheBrowserOpenClosesItAndEndsTheRun) {
    g_testPlan.clear();
    g_playClawOwner = page->window;
    ASSERT_TRUE(StartRun());
    HWND browser = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (browser = FindFolderBrowser()) != nullptr; }, 60000))
        << "the browser never showed";
    EXPECT_EQ(page->window, GetWindow(browser, GW_OWNER)) << "the browser is not modal to the wizard";
    Sleep(300);
    page.reset(); // the wizard's windows go first, as when the frame closes
    ULONGLONG closed = GetTickCount64();
    bool ended = EndInstallation(g_testJob, *g_testThread, 3000);
    EXPECT_LT(GetTickCount64() - closed, 2000u);
    EXPECT_TRUE(ended) << "the run had to be ended by force";
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(browser); }, 5000)) << "the browser stayed open";
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("Installing PlayClaw canceled\n", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
}

// Stands in for a chosen network folder that stops answering: the first work in it blocks until
// the test lets it go.
HANDLE g_folderEntered = nullptr;
HANDLE g_folderReleased = nullptr;
void FolderThatStopsAnswering() {
    SetEvent(g_folderEntered);
    WaitForSingleObject(g_folderReleased, 60000);
}

// The wizard closes while the chosen folder does not answer: the step ends through its stop
// request all the same, and the run by itself; the work left in the folder ends when it returns.
TEST_F(CompanionTest, AChosenFolderThatStopsAnsweringStillLetsTheRunEnd) {
    g_testPlan.clear();
    ChosenFolder folder(L"hanging");
    g_folderEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_folderReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_chosenFolderHook = FolderThatStopsAnswering;
    bool ended = false;
    ULONGLONG closed = 0, endedAt = 0;
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(StartRun());
        ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(g_folderEntered, 0) == WAIT_OBJECT_0; }, 60000))
            << "the chosen folder was never used";
        page.reset();
        closed = GetTickCount64();
        ended = EndInstallation(g_testJob, *g_testThread, 3000);
        endedAt = GetTickCount64();
    }
    SetEvent(g_folderReleased);
    Sleep(500); // the work left behind returns and ends
    g_chosenFolderHook = nullptr;
    CloseHandle(g_folderEntered);
    CloseHandle(g_folderReleased);
    EXPECT_TRUE(ended) << "the run had to be ended by force";
    EXPECT_LT(endedAt - closed, 2000u);
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("Installing PlayClaw canceled\n", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "nothing was downloaded";
}

// Cancel while the companion installer runs is a cancel, not the wizard closing: the installer
// is left running, its folder stays while it runs and goes once it has ended.
TEST_F(CompanionTest, CancelWhileTheInstallerRunsIsACancel) {
    ChosenFolder folder(L"cancelrunning");
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", L"30000");
    g_testPlan.clear();
    g_playClawOwner = page->window;
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(StartRun());
        ASSERT_TRUE(PumpUntil([&] { return FileExists(notePath); }, 60000)) << "the installer never started";
        Sleep(500);
        StopInstallation(g_testJob, *g_testThread);
        ASSERT_TRUE(PumpUntil([&] { return !page->outcomes.empty(); }, 10000)) << "the run did not end";
        ASSERT_TRUE(g_testThread->Wait(10000));
    }
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", nullptr);
    EXPECT_TRUE(Viewed(L"Installing PlayClaw canceled\n"));
    HANDLE installer = OpenRunningInstaller();
    EXPECT_NE(nullptr, installer) << "the installer was ended by the Cancel";
    std::vector<std::wstring> note = StartNote(notePath);
    ASSERT_EQ(3u, note.size());
    const std::wstring ranFrom = note[2];
    RemoveLeftPlayClawFolders();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ranFrom.c_str())) << "removed while the installer runs";
    if (installer) {
        TerminateProcess(installer, 0);
        WaitForSingleObject(installer, 10000);
        CloseHandle(installer);
    }
    RemoveLeftPlayClawFolders();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ranFrom.c_str())) << "left after the installer ended";
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "The PlayClaw installer is left running after Cancel"));
    EXPECT_EQ(log.end(), std::find(log.begin(), log.end(),
                                   "The wizard was closed while the PlayClaw installer runs; it is left running"));
    EXPECT_FALSE(FileExists(folder.File(kInstallerName)));
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
    RemoveRegistryKey(L"SOFTWARE\\Nimbrel");
}

// Sets the run's Cancel while the page takes the line that the download is complete: the run
// waits in SendMessageW until the page has taken it, so the Cancel comes after the body arrived
// and before anything could be started.
LRESULT CALLBACK CancelOnDownloadComplete(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_INSTALL_LOG &&
        lstrcmpW(reinterpret_cast<const wchar_t*>(sent->lParam), L"Download PlayClaw complete\n") == 0)
        StopInstallation(g_testJob, *g_testThread);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(CompanionTest, NothingStartsAfterACancelThatCameOnceTheBodyArrived) {
    ChosenFolder folder(L"latecancel");
    g_testPlan.clear();
    g_playClawOwner = page->window;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CancelOnDownloadComplete, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(StartRun());
        EXPECT_TRUE(PumpUntil([&] { return !page->outcomes.empty(); }, 60000)) << "the run did not end";
        EXPECT_TRUE(g_testThread->Wait(10000));
    }
    UnhookWindowsHookEx(hook);
    ASSERT_GE(page->viewLines.size(), 2u);
    EXPECT_EQ(L"Download PlayClaw complete\n", page->viewLines[page->viewLines.size() - 2]);
    EXPECT_EQ(L"Installing PlayClaw canceled\n", page->viewLines.back());
    EXPECT_FALSE(FileExists(notePath)) << "the installer was started after the Cancel";
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
    EXPECT_EQ(companionFoldersBefore, CompanionFolders());
    RemoveRegistryKey(L"SOFTWARE\\Nimbrel");
}

// The folder the installer starts from: new for each start, under the Windows temp folder, and
// nobody but its trustees let in. (Wine keeps no access list on its files: it turns one into Unix
// permissions and back, so only what survives that is checked: Everyone and Users get nothing,
// where a folder made with the default list lets them read.)
TEST_F(CompanionTest, AdminOnlyFolderLetsNoOrdinaryUserIn) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(CreateAdminOnlyFolder(L"GlowdexCompanion", folder)) << GetLastError();
    wchar_t second[MAX_PATH];
    ASSERT_TRUE(CreateAdminOnlyFolder(L"GlowdexCompanion", second));
    EXPECT_NE(0, lstrcmpiW(folder, second)) << "each call makes a folder of its own";
    RemoveDirectoryW(second);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                   &dacl, nullptr, &descriptor));
    ASSERT_NE(nullptr, dacl) << "a null list lets everybody in";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
        for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid})
            EXPECT_FALSE(IsWellKnownSid(sid, type)) << "entry " << i << " lets ordinary users in";
    }
    LocalFree(descriptor);

    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring path = folder;
    EXPECT_EQ(0, lstrcmpiW((std::wstring(windows) + L"\\Temp").c_str(), path.substr(0, path.rfind(L'\\')).c_str()));
    EXPECT_TRUE(RemoveDirectoryW(folder));
}

// The installer's folder is emptied through handles: links the companion installer left there, or
// that a standard user swapped in where it made a folder they can write, are never followed. The
// files they lead to stay, the link stays with the folder, and the log says so.
TEST_F(CompanionTest, LinksLeftInTheInstallersFolderAreNeverFollowed) {
    ChosenFolder folder(L"leftlinks");
    const std::wstring canary = temp.File(L"canary.txt"), canaryFolder = temp.File(L"canaryfolder");
    WriteText(canary, "keep");
    ASSERT_TRUE(CreateDirectoryW(canaryFolder.c_str(), nullptr));
    WriteText(canaryFolder + L"\\inside.txt", "keep too");
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", L"5000");
    std::wstring ranIn;
    std::atomic<bool> planted{false};
    std::thread planter([&] {
        if (!WaitUntil([&] { return StartNote(notePath).size() == 3; }, 60000))
            return;
        ranIn = StartNote(notePath)[2];
        const std::wstring made = ranIn + L"\\made";
        CreateDirectoryW(made.c_str(), nullptr);
        WriteText(made + L"\\deep.txt", "the installer's");
        planted = PlantLink(ranIn + L"\\file-link.txt", canary) && PlantLink(made + L"\\folder-link", canaryFolder);
    });
    RunStep(folder.Path());
    planter.join();
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", nullptr);
    ASSERT_TRUE(planted) << "the links were not planted while the installer ran";
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_EQ("keep", ReadFileBytes(canary));
    EXPECT_EQ("keep too", ReadFileBytes(canaryFolder + L"\\inside.txt"));
    EXPECT_FALSE(FileExists(ranIn + L"\\made\\deep.txt")) << "what is no link goes";
    EXPECT_FALSE(FileExists(ranIn + L"\\" + kInstallerName));
    const std::string removal = "The PlayClaw installer's folder could not be removed: ";
    auto line = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(removal, 0) == 0; });
    ASSERT_NE(log.end(), line) << "the folder that holds the links stays, and the log says so";
    ASSERT_NE(log.end(), line + 1);
    EXPECT_EQ("BAD: GetLastError = 0x0781 ", *(line + 1)) << "a link, not followed";
    RemoveOnHost(ranIn + L"\\file-link.txt");
    RemoveOnHost(ranIn + L"\\made\\folder-link");
    RemoveLeftPlayClawFolders();
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "the folder went once its links were gone";
    EXPECT_EQ("keep too", ReadFileBytes(canaryFolder + L"\\inside.txt"));
}

// Stands in for a folder in the browser that stops answering once the user selects it: the
// browser's thread blocks in the shell until the test lets it go.
std::atomic<bool> g_browserArmed{false};
HANDLE g_browserStuck = nullptr;
HANDLE g_browserReleased = nullptr;
void BrowserThatStopsAnswering(HWND) {
    if (!g_browserArmed.exchange(false))
        return;
    SetEvent(g_browserStuck);
    WaitForSingleObject(g_browserReleased, 60000);
}

// A browser that no longer answers keeps the wizard's frame disabled, so neither Cancel nor the
// close box could reach the step: after a few seconds of silence the frame is enabled again, and
// a Cancel ends the step at once, leaving the browser behind.
TEST_F(CompanionTest, ABrowserThatStopsAnsweringGivesTheWizardBack) {
    g_testPlan.clear();
    g_playClawOwner = page->window;
    g_browserStuck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_browserReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_folderSelectedHook = BrowserThatStopsAnswering;
    ASSERT_TRUE(StartRun());
    HWND browser = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (browser = FindFolderBrowser()) != nullptr; }, 60000))
        << "the browser never showed";
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowEnabled(page->window); }, 5000)) << "the browser is not modal";
    static const wchar_t kSelected[] = L"C:\\";
    g_browserArmed = true;
    PostMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(kSelected));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_browserStuck, 10000)) << "the selection never reached the shell";
    ULONGLONG stuck = GetTickCount64();
    EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(page->window) != FALSE; }, 15000))
        << "the wizard stayed disabled behind the browser";
    EXPECT_GE(GetTickCount64() - stuck, 4000u) << "a browser that answers slowly is not given up";
    ULONGLONG canceled = GetTickCount64();
    StopInstallation(g_testJob, *g_testThread);
    EXPECT_TRUE(PumpUntil([&] { return !page->outcomes.empty(); }, 5000)) << "the run did not end";
    EXPECT_LT(GetTickCount64() - canceled, 3000u);
    EXPECT_TRUE(g_testThread->Wait(5000));
    SetEvent(g_browserReleased);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(browser); }, 10000)) << "the browser stayed open once it answered";
    g_folderSelectedHook = nullptr;
    CloseHandle(g_browserStuck);
    CloseHandle(g_browserReleased);
    g_testLog.Close();
    log = ReadLogMessages(logPath);
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   "The folder browser does not answer; Cancel or closing the wizard ends the step"));
    EXPECT_TRUE(Viewed(L"Installing PlayClaw canceled\n"));
    EXPECT_EQ(companionFoldersBefore, CompanionFolders()) << "nothing was downloaded";
}

} // namespace
