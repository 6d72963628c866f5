// The companion download against the local HTTP server, which serves the stand-in installer under
// the product's path: the folder browser driven through its own window from another thread as a
// user would, the digest check, the start of the installer and every line of the log and view.
#include "download/CompanionDownload.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/FileHash.h"
#include "download/PlayClawSettings.h"
#include "engine/InstallRun.h"
#include "engine/PayloadStore.h"
#include "engine/Reporting.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/WaitUntil.h"
#include "wizard/Globals.h"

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
        ASSERT_TRUE(g_log.Open(logPath.c_str()));
        page = std::make_unique<TestPage>();
        g_waits.clear();
        g_installWait = RecordWait;
        g_playClawPath[0] = L'\0';
        settings = *builtSettings;
        g_playClaw = &settings;
        SetEnvironmentVariableW(L"GLOWDEX_STANDIN_EXIT", nullptr);
    }
    void TearDown() override {
        g_playClaw = builtSettings;
        page.reset();
        g_log.Close();
    }
    // Runs the step on this thread while a driver answers the browser.
    void RunStep(const std::wstring& choice) {
        {
            BrowserDriver driver(choice);
            DownloadAndInstallPlayClaw();
        }
        g_log.Close();
        log = ReadLogMessages(logPath);
    }
    void ServeFrom(const wchar_t* route) {
        path = std::wstring(route) + builtSettings->path;
        settings.path = path.c_str();
    }
    static std::wstring Url(const std::wstring& path) { return L"http://127.0.0.1" + path; }

    static inline const PlayClawSettings* const builtSettings = g_playClaw;
    PlayClawSettings settings{};
    std::wstring path;
    TempFolder temp;
    std::wstring logPath;
    std::unique_ptr<TestPage> page;
    std::vector<std::string> log;
};

TEST_F(CompanionTest, CancelledBrowserEndsTheStepWithItsOwnLine) {
    RunStep(L"");
    EXPECT_EQ(std::vector<std::wstring>{L"Installing PlayClaw canceled\n"}, page->viewLines);
    EXPECT_EQ(std::vector<std::string>{"Installing PlayClaw canceled"}, log);
}

TEST_F(CompanionTest, ConfirmedBrowserGivesTheChosenFolder) {
    ChosenFolder folder(L"target");
    int chosen = 0;
    {
        BrowserDriver driver(folder.Path());
        chosen = ChoosePlayClawFolder();
        g_log.Close();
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
        chosen = ChoosePlayClawFolder();
    }
    CoTaskMemFree(computer);
    g_log.Close();
    EXPECT_EQ(0, chosen);
    EXPECT_STREQ(L"", g_playClawPath);
    EXPECT_EQ(std::vector<std::string>{"The chosen item is not a folder of the file system"}, ReadLogMessages(logPath));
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
    EXPECT_EQ((std::vector<std::string>{"Download and install PlayClaw", "Download: " + Narrow(url),
                                        "Save PlayClaw to:", Narrow(installer), "Download PlayClaw complete",
                                        Narrow(last.substr(0, last.size() - 1))}),
              log);
    EXPECT_EQ(GetParam().completes ? (std::vector<DWORD>{100, 100}) : std::vector<DWORD>{}, g_waits);
    EXPECT_EQ(StandIn(), ReadFileBytes(installer)) << "the verified installer stays in the folder";
    EXPECT_FALSE(FileExists(installer + L".part"));
    EXPECT_TRUE(FileExists(folder.File(L"playclaw-started.txt"))) << "started in its own folder";
}

INSTANTIATE_TEST_SUITE_P(Codes, InstallerExitTest,
                         ::testing::Values(ExitCase{0, true}, ExitCase{1, false}, ExitCase{2, false},
                                           ExitCase{3, true}));

// The note the stand-in wrote: its command line, then its own path.
std::vector<std::wstring> StartNote(const std::wstring& file) {
    std::string bytes = ReadFileBytes(file);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> lines;
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(CompanionTest, FolderWithABlankStartsTheInstallerNotAProgramNamedByItsFirstWord) {
    ChosenFolder folder(L"Play Claw");
    // What an unquoted command line would start instead: "C:\...\Play" with arguments.
    std::wstring decoy = folder.Path().substr(0, folder.Path().rfind(L'\\')) + L"\\Play.exe";
    ASSERT_TRUE(CopyFileW(GLOWDEX_STANDIN_INSTALLER, decoy.c_str(), FALSE));
    RunStep(folder.Path());

    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    std::wstring installer = folder.File(kInstallerName);
    EXPECT_EQ((std::vector<std::wstring>{L"\"" + installer + L"\"", installer}),
              StartNote(folder.File(L"playclaw-started.txt")));
}

TEST_F(CompanionTest, DriveRootGetsNoSecondBackslash) {
    const std::wstring installer = L"C:\\" + kInstallerName;
    DeleteFileW(installer.c_str());
    RunStep(L"C:\\");
    EXPECT_EQ(installer, std::wstring(g_playClawPath));
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_TRUE(FileExists(installer));
    DeleteFileW(installer.c_str());
    DeleteFileW(L"C:\\playclaw-started.txt");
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
    if (GetParam().saved) {
        ASSERT_GE(log.size(), 2u);
        EXPECT_NE(std::string::npos, log[log.size() - 2].find(GetParam().why)) << "the log says why";
    }
    EXPECT_EQ("older", ReadFileBytes(installer));
    EXPECT_FALSE(FileExists(installer + L".part"));
    EXPECT_FALSE(FileExists(folder.File(L"playclaw-started.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectedDownloadTest,
                         ::testing::Values(RejectedCase{L"/tampered", true, "does not match its pinned SHA-256 digest"},
                                           RejectedCase{L"/notfound", true, "does not match its pinned SHA-256 digest"},
                                           RejectedCase{L"/empty", false, ""}, RejectedCase{L"/cut", false, ""},
                                           RejectedCase{L"/bomb", false, ""}));

TEST_F(CompanionTest, VerifiedDownloadReplacesTheOlderInstaller) {
    ChosenFolder folder(L"replace");
    std::wstring installer = folder.File(kInstallerName);
    WriteText(installer, "older");
    ServeFrom(L"/gzip");
    RunStep(folder.Path());
    EXPECT_EQ(L"PlayClaw install complete\n", page->viewLines.back());
    EXPECT_EQ(StandIn(), ReadFileBytes(installer));
}

TEST_F(CompanionTest, WithoutAPinnedDigestNothingIsAskedDownloadedOrStarted) {
    settings.sha256 = "";
    bool browserShown = false;
    {
        // Cancels a browser that should never show, so a fault fails the test instead of hanging it.
        BrowserDriver driver(L"");
        DownloadAndInstallPlayClaw();
        g_log.Close();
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
        g_plan.clear();
        RemoveRegistryKey(L"SOFTWARE\\Nimbrel");
        CompanionTest::TearDown();
    }
};

TEST_P(RunEndTest, StepFollowsAPlanThatEndedEarly) {
    bool stopped = GetParam();
    g_hInstance = GetModuleHandleW(nullptr);
    g_companionStep = DownloadAndInstallPlayClaw;
    g_downloadPlayClaw = true;
    g_plan.clear();
    ITEM_ACTION entry = {};
    if (stopped) {
        entry.resource_id = 51; // its first item creates the settings key; the stop comes after it
        entry.total = 20;
        page->stopAtPosition = 1;
    } else {
        entry.resource_id = 50; // its base folder is the chosen folder, here one that cannot be made
        entry.total = 124;
        lstrcpynW(g_installDir, L"relative\\folder", 260);
    }
    g_plan.add(entry);
    ChosenFolder folder(L"run");
    {
        BrowserDriver driver(folder.Path());
        ASSERT_TRUE(g_thread->Start(InstallThreadProc));
        ASSERT_TRUE(page->WaitForOutcome(120000)) << "the run never reported its outcome";
        ASSERT_TRUE(g_thread->Wait(10000));
    }
    g_log.Close();
    log = ReadLogMessages(logPath);

    EXPECT_EQ(std::vector<int>{1}, page->outcomes) << "the step does not change the outcome";
    std::vector<std::wstring> tail = {L"Download and install PlayClaw\n",
                                      L"Download: " + Url(builtSettings->path) + L"\n", L"Download PlayClaw complete\n",
                                      L"PlayClaw install complete\n"};
    ASSERT_GE(page->viewLines.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::wstring>(page->viewLines.end() - 4, page->viewLines.end()));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("PlayClaw install complete", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
    EXPECT_EQ(L"done:1", page->events.back());
}

INSTANTIATE_TEST_SUITE_P(Plans, RunEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stopped" : "Failed"; });

} // namespace
