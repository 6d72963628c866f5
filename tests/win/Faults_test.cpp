// Whole installation runs that meet a fault: a payload file or the log held open by another
// program, broken install scripts, a read-only settings key and a full drive. Each checks that the
// run stops or goes on as the engine's rules say, that the view says why, and that nothing that
// was there before is lost or left half-written.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/InstallRun.h"
#include "platform/AutoWin.h"
#include "tests/win/support/RunFixture.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/TestRun.h"

namespace {

const wchar_t kNimbrel[] = L"SOFTWARE\\Nimbrel";
const wchar_t kMorvane[] = L"SOFTWARE\\Morvane";
// Ids of the test's own resources (Faults_test.rc.in).
enum : uint32_t {
    kCopyScript = 1,
    kMalformedScript = 2,
    kSettingsScript = 3,
    kCountLargerScript = 4,
    kCountSmallerScript = 5,
    kLongPathScript = 6,
    kLongNameScript = 7,
};
const char kShortPayload[] = "short payload";

void NoWait(DWORD, const char*) {}
void NoCompanionStep(TReportChannel&, TWaitProc, const char*) {}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool HasValue(const wchar_t* key, const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Staging files that a failed write might have left beside its target.
int StagingLeftovers(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\gdx*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        ++count;
    while (FindNextFileW(find, &found));
    FindClose(find);
    return count;
}

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Another program holding a file open without any sharing, as an editor or a running copy of
// the product would, until the test ends it.
class FileHolder {
public:
    bool Start(const std::wstring& path) {
        std::wstring eventName = L"GlowdexFaultHolder-" + std::to_wstring(GetCurrentProcessId());
        UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
        std::wstring commandLine = L"\"" + OwnPath() + L"\" --hold \"" + path + L"\" " + eventName;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
            return false;
        HANDLE waits[] = {ready.get(), info_.hProcess};
        return WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    }
    void Stop() {
        if (!info_.hProcess)
            return;
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        info_ = {};
    }
    ~FileHolder() { Stop(); }

private:
    PROCESS_INFORMATION info_ = {};
};

int HoldFile(const wchar_t* path, const wchar_t* eventName) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName));
    SetEvent(ready.get());
    Sleep(INFINITE);
    return 0;
}

class FaultRunTest : public RunFixture {
protected:
    void SetUp() override {
        Clean();
        base = temp.Path() + L"\\base";
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
        UseInstallDir(base);
        ASSERT_NO_FATAL_FAILURE(OpenRun());
        g_testJob.wait = NoWait;
        g_testCompanionStep = NoCompanionStep;
        g_testJob.desktopShortcut = false;
    }
    void TearDown() override {
        CloseRun();
        Clean();
    }
    static void Clean() {
        RemoveRegistryKey(kNimbrel);
        RemoveRegistryKey(kMorvane);
    }
    void UseInstallDir(const std::wstring& folder) { lstrcpynW(g_testJob.installDir, folder.c_str(), 260); }

    void Plan(std::initializer_list<std::pair<uint32_t, int>> entries) {
        for (const auto& entry : entries) {
            ITEM_ACTION action = {};
            action.resource_id = entry.first;
            action.total = entry.second;
            g_testPlan.add(action);
        }
    }

    std::wstring LastViewLine() const { return page->viewLines.empty() ? L"<none>" : page->viewLines.back(); }
    std::wstring At(const wchar_t* name) const { return base + L"\\" + name; }

    std::wstring base;
};

TEST_F(FaultRunTest, PayloadFileHeldByAnotherProgramStopsTheRunAndKeepsItsBytes) {
    WriteRegistryString(kNimbrel, L"Kept", L"earlier");
    WriteWholeFile(At(L"payload.bin"), "held by another program");
    FileHolder holder;
    ASSERT_TRUE(holder.Start(At(L"payload.bin")));
    Plan({{kCopyScript, 4}});
    RunInstallation();
    holder.Stop();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(std::vector<int>{1}, page->positions) << "only the first copy succeeded";
    EXPECT_EQ(L"File not copied: payload.bin to " + At(L"payload.bin") + L"\n", LastViewLine());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Ansi(L"File not copied: payload.bin to " + At(L"payload.bin")), log[log.size() - 2]);
    EXPECT_EQ("held by another program", ReadFileBytes(At(L"payload.bin")));
    EXPECT_EQ(kShortPayload, ReadFileBytes(At(L"first.txt"))) << "what was written before the fault stays";
    EXPECT_FALSE(FileExists(At(L"last.txt")));
    EXPECT_FALSE(HasValue(kNimbrel, L"AfterCopy")) << "nothing runs after the failed item";
    EXPECT_EQ(L"earlier", ReadRegistryString(kNimbrel, L"Kept"));
    EXPECT_EQ(0, StagingLeftovers(base));
}

TEST_F(FaultRunTest, LogHeldByAnotherProgramAtStartLeavesItAloneAndTheRunGoesOn) {
    g_testLog.Close();
    const std::wstring held = temp.File(L"install_glowdex.log");
    WriteWholeFile(held, "another program's log\r\n");
    FileHolder holder;
    ASSERT_TRUE(holder.Start(held));
    // What start-up does: delete the old log, then open a new one; both fail here.
    EXPECT_FALSE(DeleteFileW(held.c_str()));
    EXPECT_FALSE(g_testLog.Open(held.c_str()));
    Plan({{kSettingsScript, 2}});
    ASSERT_TRUE(g_testThread->Start(RunTestJob));
    ASSERT_TRUE(page->WaitForOutcome(60000));
    ASSERT_TRUE(g_testThread->Wait(10000));
    holder.Stop();

    EXPECT_EQ(std::vector<int>{0}, page->outcomes) << "a run without a log is still a run";
    EXPECT_EQ((std::vector<int>{1, 2}), page->positions);
    EXPECT_EQ(std::vector<std::wstring>{L"Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\n"},
              page->viewLines)
        << "the view still shows every step";
    EXPECT_TRUE(HasValue(kNimbrel, L"Earlier"));
    EXPECT_EQ("another program's log\r\n", ReadFileBytes(held)) << "the other program's file is untouched";
}

TEST_F(FaultRunTest, FullDriveKeepsTheOldFileWholeAndLeavesNoPartialOne) {
    if (const char* reason = std::getenv("GLOWDEX_SMALL_DRIVE_SKIP"))
        GTEST_SKIP() << reason;
    const char* drive = std::getenv("GLOWDEX_SMALL_DRIVE");
    if (!drive)
        GTEST_SKIP() << "no small drive: run through tests/win/with-small-drive.sh";
    std::wstring root(drive, drive + std::strlen(drive));
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW((root + L"\\").c_str(), &free, nullptr, nullptr));
    ASSERT_LT(free.QuadPart, 1048576u) << "the drive must be too small for the 1 MiB payload";

    base = root + L"\\Glowdex";
    RemoveTree(base);
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    UseInstallDir(base);
    WriteWholeFile(At(L"payload.bin"), "the previous version");
    Plan({{kCopyScript, 4}});
    RunInstallation();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(std::vector<int>{1}, page->positions);
    EXPECT_EQ(L"File not copied: payload.bin to " + At(L"payload.bin") + L"\n", LastViewLine());
    const std::string kept = ReadFileBytes(At(L"payload.bin"));
    EXPECT_TRUE(kept == "the previous version") << "the old file was lost or cut: " << kept.size() << " bytes now";
    EXPECT_EQ(kShortPayload, ReadFileBytes(At(L"first.txt")));
    EXPECT_EQ(0, StagingLeftovers(base)) << "no half-written file is left on the full drive";
    EXPECT_FALSE(FileExists(At(L"last.txt")));
    RemoveTree(base);
}

// Install scripts that are broken or do not match their declared counts, in plans that begin
// with a good script whose effects must survive.
struct ScriptCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> plan;
    int outcome;
    int executed;                                // progress positions sent, 1 to executed
    const wchar_t* lastView;                     // the view's last line, with $ standing for the base folder
    std::vector<const wchar_t*> present, absent; // files in the base folder
    bool settingsSurvive;                        // the settings script ran and its value stays
};

std::string CaseName(const testing::TestParamInfo<ScriptCase>& info) {
    return info.param.name;
}

class ScriptFaultTest : public FaultRunTest, public testing::WithParamInterface<ScriptCase> {};

std::wstring Expand(const wchar_t* pattern, const std::wstring& base) {
    std::wstring text = pattern;
    for (size_t at = text.find(L'$'); at != std::wstring::npos; at = text.find(L'$', at + base.size()))
        text.replace(at, 1, base);
    return text;
}

TEST_P(ScriptFaultTest, RunStopsOrGoesOnAndSaysWhy) {
    const ScriptCase& c = GetParam();
    for (const auto& entry : c.plan) {
        ITEM_ACTION action = {};
        action.resource_id = entry.first;
        action.total = entry.second;
        g_testPlan.add(action);
    }
    RunInstallation();

    EXPECT_EQ(std::vector<int>{c.outcome}, page->outcomes);
    std::vector<int> positions;
    for (int i = 1; i <= c.executed; ++i)
        positions.push_back(i);
    EXPECT_EQ(positions, page->positions);
    EXPECT_EQ(Expand(c.lastView, base), LastViewLine());
    for (const wchar_t* name : c.present)
        EXPECT_EQ(kShortPayload, ReadFileBytes(At(name))) << Ansi(name);
    for (const wchar_t* name : c.absent)
        EXPECT_FALSE(FileExists(At(name))) << Ansi(name);
    EXPECT_EQ(c.settingsSurvive, HasValue(kNimbrel, L"Earlier"));
    EXPECT_FALSE(HasValue(kNimbrel, L"Skipped")) << "an item past the declared count never runs";
    EXPECT_EQ(0, StagingLeftovers(base));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("End installation", log.back());
}

const std::wstring kA(200, L'A'), kB(200, L'B');
const std::wstring kLongPathLine = L"Directory not created: $\\" + kA + L"\\" + kB + L"\n";

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFaultTest,
                         testing::Values(
                             // Not well-formed: every script is read before the first act, so the run stops before
                             // it does anything, with a line naming the script; not even the earlier script runs.
                             ScriptCase{"Malformed",
                                        {{kSettingsScript, 2}, {kMalformedScript, 1}, {kCountLargerScript, 5}},
                                        1,
                                        0,
                                        L"Install script not loaded: 2\n",
                                        {},
                                        {L"never.txt", L"more1.txt"},
                                        false},
                             // More declared than present leaves the bar short; fewer declared passes over the rest.
                             // Neither is a failure, and the plan goes on to its last script.
                             ScriptCase{"CountsDifferFromItems",
                                        {{kCountLargerScript, 5}, {kCountSmallerScript, 1}, {kSettingsScript, 2}},
                                        0,
                                        5,
                                        L"Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\n",
                                        {L"more1.txt", L"more2.txt", L"kept.txt"},
                                        {L"skipped.txt"},
                                        true},
                             // Two folder levels that each fit but together pass 259 characters: refused before the
                             // disk is touched, with the whole intended path in the view.
                             ScriptCase{"FolderPathPastTheLimit",
                                        {{kLongPathScript, 4}},
                                        1,
                                        2,
                                        kLongPathLine.c_str(),
                                        {L"before.txt"},
                                        {L"after.txt"},
                                        false},
                             // A 300-character name reads as empty, which names the folder itself: not a file to write.
                             ScriptCase{"FileNamePastTheLimit",
                                        {{kLongNameScript, 3}},
                                        1,
                                        1,
                                        L"File not copied:  to $\\\n",
                                        {L"before.txt"},
                                        {L"after.txt"},
                                        false}),
                         CaseName);

// The settings key made read-only by a security descriptor that denies writing values, creating
// subkeys and deleting, to everyone.
class ReadOnlySettingsTest : public FaultRunTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FaultRunTest::SetUp();
        WriteRegistryString(kNimbrel, L"Kept", L"earlier");
        ASSERT_TRUE(SetSecurity(L"D:P(D;;0x10006;;;WD)(A;;KA;;;WD)"));
        RegKey probe;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kNimbrel, 0, KEY_SET_VALUE, probe.put()) == ERROR_SUCCESS) {
            SetSecurity(L"D:(A;;KA;;;WD)");
            GTEST_SKIP() << "this Wine does not enforce registry key security descriptors";
        }
    }
    void TearDown() override {
        SetSecurity(L"D:(A;;KA;;;WD)");
        FaultRunTest::TearDown();
    }
    static bool SetSecurity(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        RegKey key;
        bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, kNimbrel, 0, WRITE_DAC, key.put()) == ERROR_SUCCESS &&
                  RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        LocalFree(descriptor);
        return ok;
    }
};

TEST_P(ReadOnlySettingsTest, RunStopsWithItsReasonAndNoSettingIsLost) {
    const bool withPredecessor = GetParam();
    if (withPredecessor)
        WriteRegistryString(kMorvane, L"ComPort", L"COM7");
    Plan({{kSettingsScript, 2}});
    RunInstallation();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(L"earlier", ReadRegistryString(kNimbrel, L"Kept"));
    EXPECT_FALSE(HasValue(kNimbrel, L"Earlier"));
    if (withPredecessor) {
        // The migration cannot copy, so the predecessor's settings stay where they are.
        EXPECT_TRUE(page->positions.empty()) << "no script runs after a failed migration";
        EXPECT_EQ(L"Not copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel",
                  LastViewLine());
        EXPECT_EQ(L"COM7", ReadRegistryString(kMorvane, L"ComPort"));
    } else {
        EXPECT_EQ(std::vector<int>{1}, page->positions) << "the existing key needs no creating";
        EXPECT_EQ(L"Registry dword key value not created: ", LastViewLine());
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ReadOnlySettingsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithPredecessor") : std::string("FreshInstall");
                         });

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--hold") {
        std::wstring path(argv[2], argv[2] + std::strlen(argv[2]));
        std::wstring eventName(argv[3], argv[3] + std::strlen(argv[3]));
        return HoldFile(path.c_str(), eventName.c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
