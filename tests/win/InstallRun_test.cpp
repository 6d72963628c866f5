// Whole installation runs of the product's own scripts and payload on the worker thread, against
// the Wine prefix's folders and registry, watched by a stand-in progress page.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/InstallRun.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "tests/win/support/RunFixture.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/WaitUntil.h"
#include "tests/win/support/TestRun.h"

namespace {

// RecordWait fills this from the running job and SetUp empties it, so a test reads the pauses of
// its own run, in the order they were asked for.
std::vector<DWORD> g_waits;
// Returns at once and ignores the stop request, so a run that uses it spends no time in its fixed
// pauses and the test checks their lengths instead.
void RecordWait(DWORD milliseconds, const char*) {
    g_waits.push_back(milliseconds);
}
// Leaves a line in the shared log, which lets a test check where the step falls relative to "End
// installation". It ignores the stop request, so it leaves that line in a stopped run too.
void RecordCompanionStep(TReportChannel&, TWaitProc, const char*) {
    g_testLog.Write(0, L"inst", 0, L"%s", L"companion step");
}
const TWaitProc g_realWait = WaitUnlessStopped;

const wchar_t kNimbrel[] = L"SOFTWARE\\Nimbrel";
const wchar_t kMorvane[] = L"SOFTWARE\\Morvane";

// A folder the user typed instead of the proposal.
const wchar_t kChosenRoot[] = L"C:\\Chosen";
const wchar_t kChosen[] = L"C:\\Chosen\\Nimbrel";

std::wstring ProgramFiles(const wchar_t* tail) {
    return SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\" + tail;
}

// Looks below HKEY_CURRENT_USER. Any failure to open counts as absent, not just a missing key. The
// handle is closed again because Windows keeps a deleted key alive until its last handle is gone.
bool KeyExists(const wchar_t* key) {
    HKEY handle;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Compares whole lines, so a line that merely starts with or contains the text doesn't count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// OneTo(3) gives 1, 2, 3. Comparing it with page->positions shows in one step that no position was
// skipped, repeated or reported out of order.
std::vector<int> OneTo(int last) {
    std::vector<int> positions;
    for (int i = 1; i <= last; ++i)
        positions.push_back(i);
    return positions;
}

class InstallRunTest : public RunFixture {
protected:
    void SetUp() override {
        // Cleaning comes first as well as last, because a test process that died midway leaves its
        // keys and folders behind for the next one.
        Clean();
        // A fatal failure inside OpenRun only returns from OpenRun. The macro makes SetUp stop
        // there too.
        ASSERT_NO_FATAL_FAILURE(OpenRun());
        g_waits.clear();
        g_testJob.wait = RecordWait;
        g_testCompanionStep = RecordCompanionStep;
        // The limit of 260 includes the terminating null, so a path over 259 characters would be
        // cut without an error.
        lstrcpynW(g_testJob.installDir, ProgramFiles(L"Glowdex").c_str(), 260);
        g_testJob.desktopShortcut = true;
    }
    void TearDown() override {
        CloseRun();
        Clean();
    }
    // Has to cover each place outside the temporary folder where a test of this file writes or
    // where a run may install. A test with a new target folder or key must add it here, or its
    // leftovers decide the result of later tests. Results are ignored, since most of these items
    // don't exist in a given test.
    static void Clean() {
        RemoveRegistryKey(kNimbrel);
        RemoveRegistryKey(kMorvane);
        for (const wchar_t* folder : {L"Glowdex", L"Perehvat"})
            RemoveTree(ProgramFiles(folder));
        RemoveTree(kChosenRoot);
        RemoveTree(SpecialFolder(CSIDL_APPDATA) + L"\\XBMC");
        DeleteFileW((SpecialFolder(CSIDL_PROGRAMS) + L"\\Glowdex.lnk").c_str());
        DeleteFileW((SpecialFolder(CSIDL_DESKTOP) + L"\\Glowdex.lnk").c_str());
    }

    // The folder the options page leaves in g_testJob.installDir.
    static void ChooseFolder(const std::wstring& folder) { lstrcpynW(g_testJob.installDir, folder.c_str(), 260); }

    // Appends a script with the count it declares, as the options page does.
    int AddScript(uint32_t id) {
        pugi::xml_document script;
        // An EXPECT and not an ASSERT, because the fatal macros can't be used in a function that
        // returns a value.
        EXPECT_TRUE(LoadXmlResource(g_testJob.module, id, script)) << id;
        ITEM_ACTION entry = {};
        entry.resource_id = id;
        // The total comes from the script itself, so the sums the tests assert, such as 76 for
        // scripts 51 and 7, break when a script's declared count changes.
        entry.total = DeclaredTotal(script);
        // Scripts go into the plan in the order of the calls. The tests rely on this when they
        // work out which script a position belongs to.
        g_testPlan.add(entry);
        return entry.total;
    }

};

TEST_F(InstallRunTest, SettingsAndAPlugInLandWithEveryStepReported) {
    ChooseFolder(ProgramFiles(L"Perehvat\\RCPlugin")); // option 7's proposal
    // Script 51 accounts for positions 1 to 69 and script 7 for the remaining 7, which gives 76.
    int total = AddScript(51) + AddScript(7);
    ASSERT_EQ(76, total);
    RunInstallation();

    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
    EXPECT_EQ(OneTo(76), page->positions);
    EXPECT_EQ((std::vector<DWORD>{3000, 1000, 500}), g_waits) << "no media centre: one wait before the plan";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("Start installation", log.front());
    EXPECT_EQ("End installation", log.back());
    EXPECT_EQ("Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel", log.at(1))
        << "without a predecessor the plan starts right after the start line";

    std::wstring base = ProgramFiles(L"Perehvat\\RCPlugin");
    EXPECT_TRUE(Contains(log, "Installation directory: " + Ansi(base)));
    // The page's lines end in a line feed while the log's don't, hence the different texts for the
    // same message. Both end checks below must stay fatal, since the line after the announcement
    // is dereferenced.
    auto announced =
        std::find(page->viewLines.begin(), page->viewLines.end(), L"Installation directory: " + base + L"\n");
    ASSERT_NE(page->viewLines.end(), announced);
    ASSERT_NE(page->viewLines.end(), announced + 1);
    EXPECT_EQ(L"Create directory: " + base + L"\n", *(announced + 1));
    // Only a match at index 0 fails. A line without the marker gives npos, which also differs from
    // 0.
    for (const std::string& line : log)
        EXPECT_NE(0u, line.find("BAD: ")) << line;

    // Every file the script copies was reported and is there.
    int copies = 0;
    for (const std::string& line : log) {
        // Searching backwards from index 0 can match only at the start, so this is a prefix test.
        if (line.rfind("Copy file: ", 0) != 0)
            continue;
        ++copies;
        // The target starts after the first " to ", which is four characters long: "Copy file:
        // a.png to C:\X\a.png" gives "C:\X\a.png". A source name that itself contained " to "
        // would cut the path in the wrong place.
        std::string path = line.substr(line.find(" to ") + 4);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << path;
    }
    // Without this the loop would pass on a log that has no copy lines at all.
    EXPECT_GT(copies, 0);
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Nimbrel\\Data"));
}

TEST_F(InstallRunTest, FullPlanWithRealWaitsInstallsProgramSkinsShortcutsAndAddOn) {
    // Replaces the recording wait from SetUp, so this run really pauses and g_waits stays empty.
    g_testJob.wait = g_realWait;
    g_testOfferCompanion = true;
    int total = AddScript(51) + AddScript(50) + AddScript(1) + AddScript(52);
    ASSERT_EQ(273, total);
    ULONGLONG started = GetTickCount64();
    RunInstallation();
    ULONGLONG elapsed = GetTickCount64() - started;

    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
    EXPECT_EQ(OneTo(273), page->positions);
    // 4500 ms is the sum of the three pauses of 3000, 1000 and 500 ms that the recorded runs show.
    EXPECT_GE(elapsed, 4500u) << "the fixed waits are part of every run";
    // The size is checked fatally first, because size() - 2 is unsigned and would wrap on a
    // shorter log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("companion step", log[log.size() - 2]) << "the companion step runs after the plan, before the end";
    EXPECT_EQ("End installation", log.back());

    std::wstring program = ProgramFiles(L"Glowdex");
    EXPECT_TRUE(FileExists(program + L"\\Glowdex.exe"));
    EXPECT_EQ(program, ReadRegistryString(kNimbrel, L"InstallPath"));
    EXPECT_TRUE(FileExists(SpecialFolder(CSIDL_PROGRAMS) + L"\\Glowdex.lnk"));
    EXPECT_TRUE(FileExists(SpecialFolder(CSIDL_DESKTOP) + L"\\Glowdex.lnk"));
    DWORD addOn = GetFileAttributesW((SpecialFolder(CSIDL_APPDATA) + L"\\XBMC\\addons\\script.glowdex").c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so the bit test alone
    // would accept a missing folder.
    EXPECT_TRUE(addOn != INVALID_FILE_ATTRIBUTES && (addOn & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(page->events.back(), L"done:0") << "the outcome arrives after every report";
}

TEST_F(InstallRunTest, StopRequestDuringTheSkinsEndsTheRunBeforeTheNextItem) {
    g_testOfferCompanion = true;
    AddScript(51);
    AddScript(50);
    AddScript(1);
    page->stopAtPosition = 100; // script 50 runs positions 70 to 193
    RunInstallation();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    // Position 100 is the 31st of script 50, since script 51 takes the first 69. The item that was
    // reported when the stop came is the last one.
    EXPECT_EQ(OneTo(100), page->positions);
    EXPECT_FALSE(FileExists(ProgramFiles(L"Glowdex\\Glowdex.exe"))) << "the option's script never ran";
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("companion step", log[log.size() - 2]);
    EXPECT_EQ("End installation", log.back());
}

// The relative path of a script's first copied file below its base folder, walked like the run.
std::wstring FirstCopiedFile(uint32_t id) {
    // Creates nothing on disk. Reading the expected name from the script keeps the tests valid
    // when the payload's files change.
    pugi::xml_document script;
    LoadXmlResource(GetModuleHandleW(nullptr), id, script);
    std::wstring path;
    for (pugi::xml_node item : ScriptItems(script).children()) {
        wchar_t text[260];
        ToWide(ElementText(item), text, 260);
        switch (ItemOperation(item)) {
        case Operation::CreateDir:
            path += std::wstring(text) + L"\\";
            break;
        case Operation::BackDir:
            // The path ends in a backslash, so the search starts at the character before it.
            // "a\b\" becomes "a\", and "a\" finds nothing, where npos + 1 wraps to 0 and the whole
            // path is erased.
            path.erase(path.find_last_of(L'\\', path.size() - 2) + 1);
            break;
        case Operation::CopyPayload:
            return path + text;
        default:
            break;
        }
    }
    // Empty means the script copies no file. The callers assert against it before they build a
    // path, which would otherwise name just the folder.
    return L"";
}

TEST_F(InstallRunTest, ProgramAndSkinsLandInTheFolderTheUserChose) {
    ChooseFolder(kChosen);
    AddScript(51);
    AddScript(50);
    AddScript(1);
    RunInstallation();

    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
    std::wstring chosen = kChosen;
    EXPECT_TRUE(FileExists(chosen + L"\\Glowdex.exe")) << "the finish step starts the program from here";
    std::wstring skin = FirstCopiedFile(50);
    ASSERT_FALSE(skin.empty());
    EXPECT_TRUE(FileExists(chosen + L"\\" + skin));
    EXPECT_EQ(chosen, ReadRegistryString(kNimbrel, L"InstallPath"));
    EXPECT_TRUE(Contains(log, "Installation directory: " + Ansi(chosen)));
    // Looks at the attributes and not for one file, so that even an empty folder left at the
    // proposal would fail the test.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ProgramFiles(L"Glowdex").c_str()))
        << "nothing goes to the proposal the user replaced";
}

TEST_F(InstallRunTest, ReadOnlyFileInTheWayAbortsAfterItsOwnLine) {
    std::wstring relative = FirstCopiedFile(7);
    ASSERT_FALSE(relative.empty());
    std::wstring blocked = ProgramFiles(L"Perehvat\\RCPlugin\\") + relative;
    // CreateFileW doesn't create missing parents, so the whole chain of folders has to exist
    // before the blocking file can be placed.
    SHCreateDirectoryExW(nullptr, blocked.substr(0, blocked.find_last_of(L'\\')).c_str(), nullptr);
    HANDLE file =
        CreateFileW(blocked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // The file was opened without sharing. With the handle still open the copy would fail for that
    // reason and not because of the read-only attribute.
    CloseHandle(file);

    ChooseFolder(ProgramFiles(L"Perehvat\\RCPlugin"));
    AddScript(51);
    AddScript(7);
    RunInstallation();
    // Windows won't delete a read-only file, so TearDown needs the attribute gone. It is reset
    // before the checks because a failed ASSERT leaves the test at once.
    SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    std::wstring name = blocked.substr(blocked.find_last_of(L'\\') + 1);
    std::wstring failure = L"File not copied: " + name + L" to " + blocked + L"\n";
    auto failed = std::find(page->viewLines.begin(), page->viewLines.end(), failure);
    ASSERT_NE(page->viewLines.end(), failed);
    EXPECT_EQ(page->viewLines.end() - 1, failed) << "nothing runs after the failing item";
    ASSERT_GE(log.size(), 2u);
    // The log has the same text without the line feed, and the end line follows it even in an
    // aborted run.
    EXPECT_EQ(Ansi(failure.substr(0, failure.size() - 1)), log[log.size() - 2]);
    EXPECT_LT(page->positions.back(), 76);
}

class MigrationTest : public InstallRunTest {
protected:
    // The empty value name writes the key's default value. The Other subkey is present in both
    // variants, so that each migration meets something it isn't meant to carry over.
    void MakePredecessor(bool withData) {
        WriteRegistryString(kMorvane, L"ComPort", L"COM7");
        WriteRegistryString(kMorvane, L"", L"default value");
        if (withData)
            WriteRegistryString(L"SOFTWARE\\Morvane\\Data", L"Profile", L"Evening");
        WriteRegistryString(L"SOFTWARE\\Morvane\\Other", L"Lost", L"with the key");
    }
    // The order matters: the old key may go only after both copies. The same three lines are
    // expected when the predecessor has no Data subkey.
    const std::vector<std::string> migrated = {
        "Copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel",
        "Copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data",
        "Deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane"};
};

TEST_F(MigrationTest, PredecessorSettingsMoveAndSurviveTheDefaults) {
    MakePredecessor(true);
    AddScript(51);
    RunInstallation();

    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
    ASSERT_GE(log.size(), 4u);
    // Takes the three entries right after the start line. The size check above keeps this range
    // inside the log.
    EXPECT_EQ(migrated, std::vector<std::string>(log.begin() + 1, log.begin() + 4));
    // The migration is written to the log alone; the page must not show the predecessor's name.
    for (const std::wstring& line : page->viewLines)
        EXPECT_EQ(std::wstring::npos, line.find(L"Morvane")) << Ansi(line);
    EXPECT_FALSE(KeyExists(kMorvane));
    EXPECT_EQ(L"COM7", ReadRegistryString(kNimbrel, L"ComPort")) << "defaults never overwrite migrated settings";
    EXPECT_EQ(L"default value", ReadRegistryString(kNimbrel, L""));
    EXPECT_EQ(L"Evening", ReadRegistryString(L"SOFTWARE\\Nimbrel\\Data", L"Profile"));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Nimbrel\\Other")) << "only the values and the Data subkey move";
}

TEST_F(MigrationTest, PredecessorWithoutDataSubkeyMigratesCleanly) {
    MakePredecessor(false);
    // No script is added, so the Nimbrel\Data key found below comes from the migration and not
    // from the default settings.
    RunInstallation();

    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(migrated, std::vector<std::string>(log.begin() + 1, log.begin() + 4));
    EXPECT_FALSE(KeyExists(kMorvane));
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Nimbrel\\Data"));
}

TEST_F(MigrationTest, FailedCopyKeepsThePredecessorAndAbortsBeforeThePlan) {
    MakePredecessor(true);
    // A volatile Nimbrel key cannot take the non-volatile Data subkey, so the second copy fails.
    HKEY volatileKey;
    // The volatile option takes effect only when the call creates the key. On an existing key it
    // is ignored, so this depends on SetUp having removed Nimbrel.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kNimbrel, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                                             nullptr, &volatileKey, nullptr));
    RegCloseKey(volatileKey);
    AddScript(51);
    RunInstallation();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_TRUE(page->positions.empty()) << "no script runs after a failed migration";
    EXPECT_TRUE(Contains(log, "Not copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data"));
    // The delete has to depend on both copies: here the values were copied and only Data failed,
    // yet the old key must stay.
    EXPECT_FALSE(Contains(log, "Deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane"));
    EXPECT_EQ(L"Evening", ReadRegistryString(L"SOFTWARE\\Morvane\\Data", L"Profile")) << "the old settings survive";
    EXPECT_EQ(L"COM7", ReadRegistryString(kMorvane, L"ComPort"));
}

// A folder the run must not create: it would depend on the current drive or directory.
struct UnusableFolderCase {
    // Also the suffix of the generated test's name, so it must be unique and consist of letters,
    // digits or underscores.
    const char* name;
    const wchar_t* chosen;
    // Resource ids in running order. The script after 51 is the one that meets the folder, so it
    // decides the form of the reported path.
    std::vector<uint32_t> plan;
    const wchar_t* reported; // the folder in the "Directory not created: " line
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the bytes of the struct.
void PrintTo(const UnusableFolderCase& c, std::ostream* os) {
    *os << c.name;
}

// Where script 50 follows the settings, the reported folder ends in a backslash, so an empty field
// is reported as "\". Where script 1 follows, it is reported exactly as typed, so the same field
// gives an empty text.
const UnusableFolderCase kUnusableFolders[] = {
    {"EmptiedFieldWithSkins", L"", {51, 50, 1}, L"\\"},
    {"EmptiedField", L"", {51, 1}, L""},
    {"Relative", L"relative\\folder", {51, 50, 1}, L"relative\\folder\\"},
    {"RootOfTheCurrentDrive", L"\\Chosen\\Nimbrel", {51, 1}, L"\\Chosen\\Nimbrel"},
    {"RelativeToADrive", L"C:Chosen", {51, 1}, L"C:Chosen"},
};

class UnusableFolderTest : public InstallRunTest, public ::testing::WithParamInterface<UnusableFolderCase> {
protected:
    // The current directory on C: of the prefix, so that a folder created relative to it could
    // be seen, and never on the drive that maps the host's own root.
    void SetUp() override {
        InstallRunTest::SetUp();
        GetCurrentDirectoryW(MAX_PATH, savedDirectory);
        SetCurrentDirectoryW(temp.Path().c_str());
    }
    void TearDown() override {
        // The directory is restored before the base class cleans up, because Windows doesn't
        // remove a folder that is a process's current directory.
        SetCurrentDirectoryW(savedDirectory);
        InstallRunTest::TearDown();
    }
    wchar_t savedDirectory[MAX_PATH] = L"";
};

TEST_P(UnusableFolderTest, IsNotCreatedAndAbortsTheRunWithItsOwnLine) {
    const UnusableFolderCase& c = GetParam();
    ChooseFolder(c.chosen);
    for (uint32_t id : c.plan)
        AddScript(id);
    RunInstallation();

    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(OneTo(69), page->positions) << "the default settings run, nothing after the refused folder";
    std::wstring line = std::wstring(L"Directory not created: ") + c.reported;
    ASSERT_FALSE(page->viewLines.empty());
    EXPECT_EQ(line + L"\n", page->viewLines.back());
    EXPECT_TRUE(Contains(log, Ansi(line)));
    // The three checks cover where the folders would land if they were created: "\Chosen" at the
    // root of the drive, "C:Chosen" below the current directory, and an empty folder with
    // "\Glowdex.exe" appended at the root again.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\Chosen"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(temp.File(L"Chosen").c_str()));
    EXPECT_FALSE(FileExists(L"C:\\Glowdex.exe"));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableFolderTest, ::testing::ValuesIn(kUnusableFolders),
                         [](const ::testing::TestParamInfo<UnusableFolderCase>& info) { return info.param.name; });

// Closing the wizard during a run: WinMain calls EndInstallation once the frame is gone and
// before it closes the log.
class ShutDownTest : public InstallRunTest {
protected:
    // Skips the preparation's pause, so the plan starts at once, and stretches the closing ones
    // to minutes: only a pause that ends on the stop request lets the run end within the deadline.
    static void StretchedWait(DWORD milliseconds, const char* stopRequest) {
        RecordWait(milliseconds, stopRequest);
        // The closing pauses of 1000 and 500 ms become 10 and 5 minutes, far beyond the 10 seconds
        // the test gives EndInstallation.
        if (milliseconds != 3000)
            WaitUnlessStopped(milliseconds * 600, stopRequest);
    }
};

TEST_F(ShutDownTest, ClosingTheWizardMidPlanEndsTheRunPromptlyAndLeavesAWholeLog) {
    g_testJob.wait = StretchedWait;
    g_testOfferCompanion = true;
    ChooseFolder(kChosen);
    AddScript(51);
    AddScript(50);
    AddScript(1);
    page->destroyAtPosition = 100;
    // Starts the thread directly, because the test itself has to call EndInstallation while the
    // run is still going.
    ASSERT_TRUE(g_testThread->Start(RunTestJob));
    ASSERT_TRUE(page->WaitUntilDestroyed(60000));

    ULONGLONG started = GetTickCount64();
    // True means the run ended by itself within the 10 seconds, false that it was ended by force.
    bool ended = EndInstallation(g_testJob, *g_testThread, 10000);
    ULONGLONG elapsed = GetTickCount64() - started;
    std::cout << "EndInstallation after a close in the middle of the plan: " << elapsed << " ms\n";
    RecordProperty("EndInstallationMs", static_cast<int>(elapsed));
    EXPECT_TRUE(ended) << "the run had to be ended by force";
    EXPECT_FALSE(g_testThread->IsRunning());

    EXPECT_TRUE(g_testLog.Close());
    // Taken right after Close as the reference for the byte comparison at the end of the test.
    const std::string closedLog = ReadFileBytes(logPath);
    log = ReadLogMessages(logPath);
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log)
        EXPECT_NE(0u, line.find("BAD: ")) << line;
    EXPECT_EQ("Start installation", log.front());
    EXPECT_EQ("End installation", log.back()) << "the run still closes its log lines";
    EXPECT_FALSE(Contains(log, "companion step")) << "no download is offered once the wizard has gone";
    EXPECT_EQ(OneTo(100), page->positions);
    g_testThread->Wait(1000);
    EXPECT_EQ(closedLog, ReadFileBytes(logPath)) << "nothing reaches the log after Close";
}

TEST_F(ShutDownTest, ReportsSentWhileEndInstallationWaitsAreHandled) {
    AddScript(51);
    ASSERT_TRUE(g_testThread->Start(RunTestJob));
    // The run's first report to the page blocks until this thread handles it; nothing is pumped.
    ASSERT_TRUE(WaitUntil([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }, 60000));

    // EndInstallation must handle sent messages while it waits. Otherwise the two threads would
    // wait for each other until the deadline and the run would be ended by force.
    EXPECT_TRUE(EndInstallation(g_testJob, *g_testThread, 10000)) << "the wait did not handle the report the run was blocked in";
    EXPECT_FALSE(g_testThread->IsRunning());
    EXPECT_EQ(std::vector<std::wstring>{L"Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\n"},
              page->viewLines);
    EXPECT_EQ(std::vector<int>{1}, page->positions) << "the plan stops before the next item";
}

// Set by the run's thread and polled by the test's thread, hence atomic.
std::atomic<bool> g_companionEntered{false};
// Nobody signals this event, so the step can't return and the thread has to be ended from outside.
HANDLE g_companionGate = nullptr;

// A companion step that never looks at the stop request.
void BlockingCompanionStep(TReportChannel&, TWaitProc, const char*) {
    // Set before blocking, so the test calls EndInstallation only once the run is inside the step.
    g_companionEntered = true;
    WaitForSingleObject(g_companionGate, INFINITE);
}

TEST_F(ShutDownTest, RunThatIgnoresTheStopIsEndedByForceAndTheLogStillCloses) {
    // Event, flag and step must be in place before Start, since the run's thread reads them.
    g_companionGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_companionEntered = false;
    g_testCompanionStep = BlockingCompanionStep;
    g_testOfferCompanion = true;
    ASSERT_TRUE(g_testThread->Start(RunTestJob));
    ASSERT_TRUE(WaitUntil([] { return g_companionEntered.load(); }, 60000));

    // The run can't end by itself here, so a short deadline of 300 ms just keeps the test quick.
    EXPECT_FALSE(EndInstallation(g_testJob, *g_testThread, 300));
    EXPECT_FALSE(g_testThread->IsRunning());
    EXPECT_TRUE(g_testLog.Close());
    log = ReadLogMessages(logPath);
    // A thread ended by force never reaches its closing line, so the start line is all the log
    // holds.
    EXPECT_EQ(std::vector<std::string>{"Start installation"}, log);
    CloseHandle(g_companionGate);
}

// A process of our own, started and waited for until its window of the given class (if any) shows.
struct WindowProcess {
    // Zeroed so that the destructor can tell a process that never started from one it has to end
    // and release.
    PROCESS_INFORMATION info = {};
    bool Start(const std::wstring& commandLine, const wchar_t* windowClass) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets a modifiable copy.
        std::wstring mutableLine = commandLine;
        if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return false;
        // At most 200 rounds of 50 ms, about 10 seconds. Once the process has ended, the wait on
        // its handle returns at once and the loop runs out quickly.
        for (int i = 0; i < 200; ++i) {
            if (windowClass == nullptr || FindWindowW(windowClass, nullptr))
                return true;
            WaitForSingleObject(info.hProcess, 50);
        }
        return false;
    }
    bool Ended(DWORD milliseconds) { return WaitForSingleObject(info.hProcess, milliseconds) == WAIT_OBJECT_0; }
    ~WindowProcess() {
        if (info.hProcess) {
            // Runs on every way out of the test, so a failed assertion leaves no process behind
            // whose window a later test could find. On a process that has already ended the call
            // merely fails.
            TerminateProcess(info.hProcess, 0);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

TEST_F(InstallRunTest, RunningMediaCentreIsEndedAndWaitedFor) {
    WindowProcess mediaCentre;
    // The test program starts itself with a switch that main turns into the window process. The
    // quotes keep a path with spaces together.
    ASSERT_TRUE(mediaCentre.Start(L"\"" + OwnPath() + L"\" --media-centre-window", L"XBMC"));
    RunInstallation();
    EXPECT_TRUE(mediaCentre.Ended(5000));
    // A run that finds the media centre has one more pause of 3000 ms than the run without it.
    EXPECT_EQ((std::vector<DWORD>{3000, 3000, 1000, 500}), g_waits);
    EXPECT_EQ(std::vector<int>{0}, page->outcomes);
}

TEST_F(InstallRunTest, RunningGlowdexClosesOnTheNotification) {
    // Wine maps the host's root to Z:, so the host path from the build becomes a Windows path once
    // the drive is put in front and the slashes are turned.
    std::wstring standIn = L"Z:" GLOWDEX_STANDIN_EXE;
    std::replace(standIn.begin(), standIn.end(), L'/', L'\\');
    WindowProcess glowdex;
    ASSERT_TRUE(glowdex.Start(L"\"" + standIn + L"\"", L"Glowdex"));
    RunInstallation();
    EXPECT_TRUE(glowdex.Ended(10000));
}

// With default handling WM_CLOSE destroys the window but posts no quit message, so the loop goes
// on. The process ends only when it is terminated, which is what the test waits for.
LRESULT CALLBACK MediaCentreProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Stands in for the media centre: a top-level window of its class, until the process is ended.
int RunMediaCentreWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = MediaCentreProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"XBMC";
    RegisterClassW(&windowClass);
    // Created without being made visible, which is enough for FindWindowW.
    CreateWindowExW(0, L"XBMC", L"Media centre", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                    GetModuleHandleW(nullptr), nullptr);
    MSG message;
    // GetMessageW returns -1 on an error, so the loop tests for more than 0 and not just for a
    // nonzero result.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Checked before GoogleTest starts, so the child process shows its window and runs no tests of
    // its own.
    if (argc > 1 && std::string(argv[1]) == "--media-centre-window")
        return RunMediaCentreWindow();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
