// The real glowdex-uninstall.exe under Wine, driven through its window with the keyboard: a journal
// written by the test into the uninstaller's home names files, folders, shortcuts and registry
// entries laid out in the prefix, and the test checks what goes, what stays, that the uninstaller
// leaves with its home, and that a copy anywhere else or a link planted on the way removes nothing
// it should not.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/AutoWin.h"
#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "platform/Utf8.h"
#include "product/Journal.h"
#include "product/JournalFile.h"
#include "product/UninstallHome.h"
#include "resources/resource.h"
#include "tests/e2e/support/WizardDriver.h"
#include "tests/win/support/PlantLink.h"
#include "tests/win/support/TempFolder.h"
#include "tests/win/support/WaitUntil.h"

namespace {

// The build's own uninstaller, or the file tests/e2e/run-installer.sh names (the shipped 32-bit one).
const std::wstring kUninstaller = InstallerUnderTest(L"Z:" GLOWDEX_UNINSTALL_EXE);
const wchar_t kStandin[] = L"Z:" GLOWDEX_STANDIN_EXE;
const wchar_t kSetup[] = L"Z:" GLOWDEX_SETUP_EXE;
const wchar_t kPluginDll[] = L"Z:" GLOWDEX_PLUGIN_DLL;
const wchar_t kPluginHost[] = L"Z:" GLOWDEX_PLUGIN_HOST_EXE;
const wchar_t kRestartManagerStandin[] = L"Z:" GLOWDEX_RM_STANDIN_DLL;
const wchar_t kPlantedDll[] = L"Z:" GLOWDEX_PLANTED_DLL;
const wchar_t kInUseText[] = L"These programs use files that are to be removed. Close them yourself, or let the "
                             L"uninstaller ask them to close, then try again. A program that refuses stays open; what "
                             L"it holds is removed at the next restart.";
const wchar_t kKeptForLater[] = L"The installation journal, the Programs and Features entry and the uninstaller stay";
const wchar_t kRunAgain[] = L"Run the uninstall again from Settings > Apps to finish the job.";
const DWORD kWindowWait = 20000;
const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdex";
const wchar_t kTestKey[] = L"SOFTWARE\\Sly\\GlowdexUninstallTest";

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// The uninstaller sees HKEY_LOCAL_MACHINE\SOFTWARE through the registry view of its own bitness,
// as Windows shows it: a 32-bit one under WOW64 its entry in the 32-bit view.
REGSAM EntryView() {
    DWORD type = 0;
    return GetBinaryTypeW(kUninstaller.c_str(), &type) && type == SCS_32BIT_BINARY ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// The entry as an installation writes it, naming the uninstaller in its home.
void CreateEntry(const std::wstring& uninstaller) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, 0, KEY_WRITE | EntryView(), nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const wchar_t name[] = L"Glowdex";
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    const std::wstring command = L"\"" + uninstaller + L"\"";
    RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool EntryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ | EntryView(), &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteFileText(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool PendingRemoval(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> data(65536);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LONG status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    // Pairs of source and target, the target empty for a removal: walked by size, not to the
    // first empty string.
    const wchar_t* end = data.data() + size / sizeof(wchar_t);
    for (const wchar_t* entry = data.data(); entry < end; entry += lstrlenW(entry) + 1) {
        if (!*entry)
            continue;
        const wchar_t* name = entry;
        if (name[0] == L'\\' && name[1] == L'?' && name[2] == L'?' && name[3] == L'\\')
            name += 4;
        if (lstrcmpiW(name, path.c_str()) == 0)
            return true;
    }
    return false;
}

// A file waiting for the restart whose path ends in tail; "" when none.
std::wstring PendingRemovalEndingWith(const std::wstring& tail) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> data(65536);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LONG status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    const wchar_t* end = data.data() + size / sizeof(wchar_t);
    for (const wchar_t* entry = data.data(); status == ERROR_SUCCESS && entry < end; entry += lstrlenW(entry) + 1) {
        const std::wstring name = entry;
        if (name.size() > tail.size() && lstrcmpiW(name.substr(name.size() - tail.size()).c_str(), tail.c_str()) == 0)
            return name;
    }
    return {};
}

// The record an installation run writes for a file it made: its size and digest as they are now.
JournalRecord FileRecord(const std::wstring& path) {
    JournalRecord record{JournalKind::File, Narrow(path)};
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    uint8_t digest[kSha256Bytes];
    if (file.valid() && GetFileSizeEx(file.get(), &size) && HandleSha256(file.get(), digest)) {
        record.size = static_cast<uint64_t>(size.QuadPart);
        record.sha256 = FormatSha256(digest);
    }
    return record;
}

std::string ReadLog() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::ifstream log((std::wstring(temp) + L"uninstall_glowdex.log").c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The records of a journal file.
std::vector<JournalRecord> JournalRecords(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadJournal(bytes).records;
}

bool Records(const std::vector<JournalRecord>& records, const std::wstring& path) {
    for (const JournalRecord& record : records)
        if (lstrcmpiA(record.path.c_str(), Narrow(path).c_str()) == 0)
            return true;
    return false;
}

// What one installation run of the test laid out, and the journal that names it.
class UninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRegistry registry;
        registry.DeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
        registry.DeleteKey(HKEY_CURRENT_USER, kTestKey);
        base = work.File(L"Chosen Folder\\Glowdex");
        CreateDirectoryW(work.File(L"Chosen Folder").c_str(), nullptr);
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW((base + L"\\Skins").c_str(), nullptr);
        // The home under Program Files as the uninstaller under test sees it ("Program Files (x86)"
        // for the shipped 32-bit one).
        uninstallFolder = InstallerProgramFiles(kUninstaller) + L"\\" + kUninstallHomeName;
        RemoveTree(uninstallFolder);
        bool renewed = false;
        std::wstring home;
        ASSERT_EQ(PrepareUninstallHome(uninstallFolder, home, renewed), 0u);
        ASSERT_EQ(home, uninstallFolder);
        uninstaller = uninstallFolder + L"\\" + kUninstallerFileName;
        ASSERT_TRUE(CopyFileW(kUninstaller.c_str(), uninstaller.c_str(), FALSE)) << GetLastError();
        shortcut = KnownFolder(CSIDL_DESKTOP) + L"\\Glowdex uninstall test.lnk";
        programsShortcut = KnownFolder(CSIDL_PROGRAMS) + L"\\Glowdex uninstall test.lnk";
        CreateEntry(uninstaller);
    }

    void TearDown() override {
        // A copy still showing its window after a failed step would outlive the test.
        if (shown && shown != process.Id()) {
            if (HANDLE copy = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, shown)) {
                TerminateProcess(copy, 1);
                WaitForSingleObject(copy, 5000);
                CloseHandle(copy);
            }
        }
        DeleteFileW(shortcut.c_str());
        DeleteFileW(programsShortcut.c_str());
        TRegistry registry;
        registry.DeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
        registry.DeleteKey(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, EntryView(), 0);
        RemoveTree(uninstallFolder);
    }

    // A complete English installation: files (one read-only), a folder, shortcuts, a key with a
    // value, and the settings.
    std::string InstallAndJournal() {
        const std::wstring exe = base + L"\\Glowdex.exe", skin = base + L"\\Skins\\Dark.xml";
        EXPECT_TRUE(CopyFileW(kStandin, exe.c_str(), FALSE));
        WriteFileText(skin, "<skin/>");
        SetFileAttributesW(skin.c_str(), FILE_ATTRIBUTE_READONLY);
        WriteFileText(shortcut, "not really a link");
        WriteFileText(programsShortcut, "not really a link");
        TRegistry registry;
        registry.CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel\\Data");
        registry.WriteString(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel", L"InstallPath", base.c_str());
        registry.CreateKey(HKEY_CURRENT_USER, kTestKey);
        registry.WriteString(HKEY_CURRENT_USER, kTestKey, L"Path", base.c_str());

        using K = JournalKind;
        std::string journal = FormatJournalHeader();
        for (const JournalRecord& record : std::vector<JournalRecord>{
                 {K::Language, "1", "", 0},
                 {K::BaseFolder, Narrow(base), "", 0},
                 {K::Folder, Narrow(work.File(L"Chosen Folder")), "", 0},
                 {K::Folder, Narrow(base), "", 0},
                 {K::Folder, Narrow(base + L"\\Skins"), "", 0},
                 FileRecord(exe),
                 FileRecord(skin),
                 {K::Shortcut, Narrow(shortcut), "", 0},
                 {K::Shortcut, Narrow(programsShortcut), "", 0},
                 {K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0},
                 {K::RegistryKey, "SOFTWARE\\Nimbrel\\Data", "", 0},
                 {K::RegistryValue, "SOFTWARE\\Nimbrel", "InstallPath", 0},
                 {K::RegistryKey, Narrow(kTestKey), "", 0},
                 {K::RegistryValue, Narrow(kTestKey), "Path", 0},
             })
            journal += FormatJournalRecord(record);
        return journal;
    }

    void WriteJournal(const std::string& bytes) { WriteFileText(uninstallFolder + L"\\" + kJournalFileName, bytes); }

    // Starts the uninstaller and waits for its window: shown by the copy the uninstaller in its home
    // starts, or by the program itself anywhere else.
    void Start(const wchar_t* title, const std::wstring& exe = L"") {
        const bool fromHome = exe.empty();
        ASSERT_TRUE(process.Start(fromHome ? uninstaller : exe, work.Path())) << "error " << process.StartError();
        // Two program starts before the window shows: the shipped 32-bit file under emulation takes
        // a while for each.
        const DWORD startWait = 3 * kWindowWait;
        shown = fromHome ? WaitForChildProcess(process.Id(), kUninstallerFileName, startWait) : process.Id();
        ASSERT_NE(shown, 0u) << "the uninstaller started no copy of itself";
        window = WaitForTopWindow(shown, title, false, startWait);
        ASSERT_TRUE(window) << "no uninstaller window";
    }

    // Answers a message box of the uninstaller with keys: Enter for its default button, or Tab
    // first to reach the second one.
    void AnswerBox(bool second) {
        QuestionBox box = WaitForQuestion(shown, kWindowWait);
        ASSERT_TRUE(box.box) << "no message box";
        ASSERT_TRUE(BringToFront(box.box));
        if (second)
            TypeKey(VK_TAB);
        TypeKey(VK_RETURN);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box.box); }, kWindowWait));
    }

    // The settings box ticked or not, then Remove and Yes, all with the keyboard.
    void Remove(bool removeSettings) {
        ASSERT_TRUE(BringToFront(window));
        ASSERT_TRUE(WaitUntil([&] { return FocusIn(window) == GetDlgItem(window, IDC_UNINSTALL_SETTINGS); }));
        if (removeSettings)
            TypeKey(VK_SPACE);
        ASSERT_TRUE(WaitUntil([&] {
            return (IsDlgButtonChecked(window, IDC_UNINSTALL_SETTINGS) == BST_CHECKED) == removeSettings;
        }));
        TypeKey(VK_RETURN);
        AnswerBox(false);
    }

    std::wstring LogView() const {
        std::wstring text = WindowText(GetDlgItem(window, IDC_UNINSTALL_LOG)), lines;
        for (wchar_t c : text) {
            if (c != L'\n')
                lines += c == L'\r' ? L'\n' : c;
        }
        return lines;
    }

    bool WaitForLogView(const std::wstring& part) const {
        return WaitUntil([&] { return LogView().find(part) != std::wstring::npos; }, 30000);
    }

    void CloseWithEscape() {
        ASSERT_TRUE(BringToFront(window));
        TypeKey(VK_ESCAPE);
        DWORD code = 99;
        ASSERT_TRUE(process.WaitForExit(kWindowWait, &code)) << "still running";
        EXPECT_EQ(code, 0u);
    }

    void ExpectSelfRemoved() {
        EXPECT_FALSE(Exists(uninstallFolder + L"\\" + kJournalFileName)) << "journal";
        EXPECT_FALSE(Exists(uninstaller)) << "uninstaller";
        EXPECT_FALSE(Exists(uninstallFolder)) << "its home";
        EXPECT_FALSE(PendingRemoval(uninstaller) || PendingRemoval(uninstallFolder))
            << "nothing of the home waits for a restart";
        EXPECT_FALSE(EntryExists()) << "Programs and Features entry";
        const std::string text = ReadLog();
        EXPECT_NE(text.find("[Message] inst::Uninstall complete."), std::string::npos) << text;
    }

    static std::wstring KnownTemp() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        return temp;
    }

    TempFolder work;
    std::wstring base, uninstallFolder, uninstaller, shortcut, programsShortcut;
    InstallerProcess process;
    DWORD shown = 0; // the process whose window the user sees
    HWND window = nullptr;
};

TEST_F(UninstallTest, RemovesWhatTheInstallationMadeAndKeepsTheUsersOwn) {
    WriteJournal(InstallAndJournal());
    const std::wstring own = base + L"\\Skins\\my-own-skin.xml";
    WriteFileText(own, "mine");
    // The installed program, running from the folder being removed.
    InstallerProcess program;
    ASSERT_TRUE(program.Start(base + L"\\Glowdex.exe", base));
    ASSERT_TRUE(WaitUntil([&] { return FindTopWindow(program.Id(), L"Glowdex") != nullptr; }, kWindowWait));

    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << std::string(LogView().begin(), LogView().end());
    const std::wstring view = LogView();
    EXPECT_TRUE(program.WaitForExit(0)) << "the running program was asked to close";
    EXPECT_NE(view.find(L"Asking running Glowdex programs to close..."), std::wstring::npos);
    CloseWithEscape();

    EXPECT_FALSE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_FALSE(Exists(base + L"\\Skins\\Dark.xml")) << "read-only, still removed";
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_FALSE(Exists(programsShortcut));
    EXPECT_TRUE(Exists(own)) << "the user's own file";
    EXPECT_TRUE(Exists(base + L"\\Skins")) << "keeps its folder";
    EXPECT_TRUE(Exists(base));
    TRegistry registry;
    EXPECT_FALSE(registry.KeyExists(HKEY_CURRENT_USER, kTestKey));
    EXPECT_TRUE(registry.ValueExists(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel", L"InstallPath")) << "settings kept";
    EXPECT_TRUE(registry.KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel\\Data"));
    EXPECT_NE(view.find(L"Kept, not empty: " + base + L"\\Skins"), std::wstring::npos) << std::string(view.begin(), view.end());
    EXPECT_NE(view.find(L"Your settings were kept"), std::wstring::npos);
    ExpectSelfRemoved();
}

TEST_F(UninstallTest, TickedSettingsGoWholeAndEmptyFoldersGoDeepestFirst) {
    WriteJournal(InstallAndJournal());
    TRegistry registry;
    registry.WriteString(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel", L"ChosenByTheUser", L"1");

    Start(L"Glowdex - uninstall");
    Remove(true);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete."));
    CloseWithEscape();

    EXPECT_FALSE(registry.KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel"));
    EXPECT_FALSE(Exists(base)) << "the folders it made, emptied";
    EXPECT_FALSE(Exists(work.File(L"Chosen Folder")));
    ExpectSelfRemoved();
}

// Records kept for where they lie (outside the folders the journal proves, or no full path) can
// never be removed by any run: each is named with its reason and let go, and the removal ends.
TEST_F(UninstallTest, ADamagedJournalRemovesOnlyWhatItProvesAndNamesTheRest) {
    const std::wstring outside = work.File(L"victim.txt"), cut = base + L"\\cut.dll";
    WriteFileText(outside, "not ours");
    WriteFileText(cut, "named on a line cut short");
    std::string journal = InstallAndJournal();
    journal += FormatJournalRecord({JournalKind::File, Narrow(outside), "", 8});
    journal += FormatJournalRecord({JournalKind::File, Narrow(base + L"\\..\\victim.txt"), "", 8});
    std::string cutLine = FormatJournalRecord({JournalKind::File, Narrow(cut), "", 3});
    journal += cutLine.substr(0, cutLine.size() - 1);
    WriteJournal(journal);

    Start(L"Glowdex - uninstall");
    AnswerBox(false); // the warning about damaged lines
    EXPECT_NE(LogView().find(L"Some lines of the installation journal are damaged."), std::wstring::npos);
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << Narrow(LogView());
    const std::wstring view = LogView();
    CloseWithEscape();

    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(Exists(cut));
    EXPECT_FALSE(Exists(base + L"\\Glowdex.exe")) << "the proven records still count";
    EXPECT_NE(view.find(L"Kept, not inside the folders the installation wrote: " + outside), std::wstring::npos)
        << Narrow(view);
    EXPECT_NE(view.find(base + L"\\..\\victim.txt"), std::wstring::npos) << "named, though no path";
    EXPECT_NE(view.find(L"Skipped a line cut short in the installation journal: line 18"), std::wstring::npos);
    EXPECT_EQ(view.find(kKeptForLater), std::wstring::npos);
    ExpectSelfRemoved();
}

TEST_F(UninstallTest, AnsweringNoRemovesNothing) {
    WriteJournal(InstallAndJournal());
    Start(L"Glowdex - uninstall");
    ASSERT_TRUE(BringToFront(window));
    TypeKey(VK_RETURN);
    AnswerBox(true); // No
    CloseWithEscape();

    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_TRUE(Exists(shortcut));
    EXPECT_TRUE(Exists(uninstallFolder + L"\\" + kJournalFileName));
    EXPECT_TRUE(Exists(uninstaller));
    TRegistry registry;
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(registry.KeyExists(HKEY_CURRENT_USER, kTestKey));
}

// A journal nothing can be proven from: not even the entry or the uninstaller goes.
TEST_F(UninstallTest, AJournalOfAnotherVersionOrNoneAtAllRemovesNothing) {
    InstallAndJournal();
    WriteJournal("GlowdexJournal 4\n");
    // Without a Language record the texts are Russian, the installer's default.
    Start(L"Glowdex - удаление");
    AnswerBox(false);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_UNINSTALL_REMOVE)));
    ASSERT_TRUE(BringToFront(window));
    TypeKey(VK_RETURN); // with Remove disabled, Enter closes
    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_TRUE(Exists(uninstaller));
    EXPECT_TRUE(Exists(uninstallFolder + L"\\" + kJournalFileName));
    EXPECT_TRUE(EntryExists());
}

TEST_F(UninstallTest, AMissingJournalRemovesOnlyTheEntryAndItself) {
    InstallAndJournal();
    Start(L"Glowdex - удаление");
    AnswerBox(false);
    ASSERT_TRUE(BringToFront(window));
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(window) == GetDlgItem(window, IDC_UNINSTALL_SETTINGS); }));
    TypeKey(VK_SPACE); // even asked to, it cannot tell the settings are ours
    TypeKey(VK_RETURN);
    AnswerBox(false);
    ASSERT_TRUE(WaitForLogView(L"Удаление завершено."));
    CloseWithEscape();
    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    TRegistry registry;
    EXPECT_TRUE(registry.KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel"));
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(Exists(uninstaller));
}

// A copy of the uninstaller anywhere but its home, with a journal of someone's making beside it:
// it says so, and nothing it names, nor the entry, nor the real home goes.
TEST_F(UninstallTest, ACopyAnywhereElseRemovesNothingWhateverLiesBesideIt) {
    WriteJournal(InstallAndJournal());
    const std::wstring downloads = work.File(L"Downloads"), victim = work.File(L"victim.txt");
    CreateDirectoryW(downloads.c_str(), nullptr);
    const std::wstring copy = downloads + L"\\" + kUninstallerFileName;
    ASSERT_TRUE(CopyFileW(kUninstaller.c_str(), copy.c_str(), FALSE));
    WriteFileText(victim, "not ours");
    std::string forged = FormatJournalHeader();
    forged += FormatJournalRecord({JournalKind::Language, "1", "", 0});
    forged += FormatJournalRecord({JournalKind::BaseFolder, Narrow(work.Path()), "", 0});
    forged += FormatJournalRecord({JournalKind::File, Narrow(victim), "", 8});
    WriteFileText(downloads + L"\\" + kJournalFileName, forged);

    Start(L"Glowdex - удаление", copy); // the forged journal's language is not even read
    AnswerBox(false);
    EXPECT_NE(LogView().find(L"Она ничего не удаляет."), std::wstring::npos);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_UNINSTALL_REMOVE)));
    ASSERT_TRUE(BringToFront(window));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(process.WaitForExit(kWindowWait));
    EXPECT_TRUE(Exists(victim));
    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_TRUE(Exists(uninstaller));
    EXPECT_TRUE(Exists(copy));
    EXPECT_TRUE(EntryExists());
}

// A copy in a downloads folder with a DLL beside it named like bcrypt, which is no KnownDLL: the
// loader would take it from there if the uninstaller imported it at load time, and run it as
// administrator before the uninstaller's first instruction. Wine would take its own library first;
// told to prefer one found on the search path, it looks where Windows looks.
TEST_F(UninstallTest, ADllPlantedBesideACopyIsNeverLoaded) {
    const wchar_t overrides[] = L"Software\\Wine\\AppDefaults\\glowdex-uninstall.exe\\DllOverrides";
    const std::wstring downloads = work.File(L"Downloads");
    CreateDirectoryW(downloads.c_str(), nullptr);
    const std::wstring copy = downloads + L"\\" + kUninstallerFileName;
    ASSERT_TRUE(CopyFileW(kUninstaller.c_str(), copy.c_str(), FALSE));
    TRegistry registry;
    ASSERT_TRUE(registry.CreateKey(HKEY_CURRENT_USER, overrides));
    ASSERT_TRUE(registry.WriteString(HKEY_CURRENT_USER, overrides, L"bcrypt", L"native,builtin"));
    ASSERT_TRUE(CopyFileW(kPlantedDll, (downloads + L"\\bcrypt.dll").c_str(), FALSE));

    Start(L"Glowdex - удаление", copy);
    AnswerBox(false);
    ASSERT_TRUE(BringToFront(window));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(process.WaitForExit(kWindowWait));
    registry.DeleteKey(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\glowdex-uninstall.exe");
    EXPECT_FALSE(Exists(work.File(L"planted-dll-loaded.txt")));
    EXPECT_FALSE(Exists(downloads + L"\\planted-dll-loaded.txt"));
}

// A folder the installation made, swapped for a link to another folder after it: nothing in the
// folder the link names goes.
TEST_F(UninstallTest, AFolderSwappedForALinkLeavesWhatTheLinkNamesAlone) {
    WriteJournal(InstallAndJournal());
    const std::wstring canary = work.File(L"canary"), skins = base + L"\\Skins";
    CreateDirectoryW(canary.c_str(), nullptr);
    WriteFileText(canary + L"\\Dark.xml", "someone else's");
    RemoveTree(skins);
    ASSERT_TRUE(PlantLink(skins, canary));

    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete."));
    const std::wstring view = LogView();
    CloseWithEscape();
    RemoveOnHost(skins);

    std::ifstream kept((canary + L"\\Dark.xml").c_str(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "someone else's");
    EXPECT_NE(view.find(L"Kept, the path passes through a link: " + skins + L"\\Dark.xml"), std::wstring::npos)
        << std::string(view.begin(), view.end());
    EXPECT_FALSE(Exists(base + L"\\Glowdex.exe")) << "what is not behind the link still goes";
    ExpectSelfRemoved();
}

// Removes what the system would remove at the next restart.
void CarryOutPendingRemovals() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    std::vector<wchar_t> data(65536);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS) {
        std::vector<std::wstring> entries;
        const wchar_t* end = data.data() + size / sizeof(wchar_t);
        for (const wchar_t* entry = data.data(); entry < end; entry += lstrlenW(entry) + 1)
            entries.emplace_back(entry);
        for (size_t i = 0; i + 1 < entries.size(); i += 2) {
            std::wstring source = entries[i];
            if (source.rfind(L"\\??\\", 0) == 0)
                source = source.substr(4);
            if (!source.empty() && entries[i + 1].empty() && !DeleteFileW(source.c_str()))
                RemoveDirectoryW(source.c_str());
        }
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    }
    RegCloseKey(key);
}

// Uninstall, install again before any restart, then restart: the new uninstaller is still there.
TEST_F(UninstallTest, AReinstallBeforeTheRestartKeepsItsUninstaller) {
    WriteJournal(InstallAndJournal());
    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete."));
    CloseWithEscape();
    ExpectSelfRemoved();

    std::wstring home;
    bool renewed = true;
    ASSERT_EQ(PrepareUninstallHome(uninstallFolder, home, renewed), 0u);
    ASSERT_TRUE(CopyFileW(kUninstaller.c_str(), uninstaller.c_str(), FALSE));
    CarryOutPendingRemovals();
    EXPECT_TRUE(Exists(uninstaller));
}

// A recorded file another program keeps open without delete sharing: named as in use (by no name,
// under Wine), then left; the rest goes, and the entry, the journal with what remains and the
// uninstaller stay. Once the file is let go, a second run removes the rest.
TEST_F(UninstallTest, AFileHeldOpenStaysRecordedUntilASecondRunRemovesIt) {
    WriteJournal(InstallAndJournal());
    const std::wstring exe = base + L"\\Glowdex.exe", journal = uninstallFolder + L"\\" + kJournalFileName;
    HANDLE held = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const size_t runsBefore = Count(ReadLog(), "==== Glowdex uninstall, ");

    Start(L"Glowdex - uninstall");
    Remove(false);
    HWND inUse = WaitForDialogShowing(shown, kInUseText, kWindowWait);
    ASSERT_TRUE(inUse) << "no question about the file in use";
    const std::wstring list = WindowText(GetDlgItem(inUse, IDC_IN_USE_LIST));
    EXPECT_NE(list.find(L"Files in use by a program whose name Windows did not give:\r\n" + exe), std::wstring::npos)
        << std::string(list.begin(), list.end());
    Click(GetDlgItem(inUse, IDC_IN_USE_GO_ON));
    ASSERT_TRUE(WaitForLogView(kRunAgain)) << std::string(LogView().begin(), LogView().end());
    const std::wstring view = LogView();
    CloseWithEscape();

    EXPECT_NE(view.find(L"Not removed yet:\n    " + exe + L"\n"), std::wstring::npos) << std::string(view.begin(), view.end());
    EXPECT_EQ(view.find(L"Uninstall complete."), std::wstring::npos);
    EXPECT_TRUE(Exists(exe));
    EXPECT_FALSE(Exists(shortcut)) << "the rest went";
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(Exists(uninstaller));
    const std::vector<JournalRecord> left = JournalRecords(journal);
    EXPECT_TRUE(Records(left, exe));
    EXPECT_TRUE(Records(left, base)) << "its folder, not empty, stays recorded";
    EXPECT_FALSE(Records(left, shortcut));

    CloseHandle(held);
    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << std::string(LogView().begin(), LogView().end());
    CloseWithEscape();
    EXPECT_FALSE(Exists(exe));
    ExpectSelfRemoved();
    // Each run under a header of its own, the first run's list kept.
    const std::string log = ReadLog();
    EXPECT_EQ(Count(log, "==== Glowdex uninstall, "), runsBefore + 2) << log;
    EXPECT_NE(log.find("Not removed yet:"), std::string::npos) << log;
}

// A library a program keeps loaded cannot be deleted but can be moved: it goes into the
// uninstaller's own folder, to be removed at the restart, and the record stays until then.
TEST_F(UninstallTest, ALoadedLibraryGoesAtTheRestartAndItsRecordStaysUntilThen) {
    const std::wstring plugin = base + L"\\GlowdexPlugin.dll", journal = uninstallFolder + L"\\" + kJournalFileName;
    ASSERT_TRUE(CopyFileW(kPluginDll, plugin.c_str(), FALSE));
    WriteJournal(InstallAndJournal() + FormatJournalRecord(FileRecord(plugin)));
    InstallerProcess host;
    ASSERT_TRUE(host.StartCommandLine(L"\"" + std::wstring(kPluginHost) + L"\" " + plugin, work.Path()));
    ASSERT_TRUE(WaitForTopWindow(host.Id(), L"Stand-in plug-in host", false, kWindowWait));

    Start(L"Glowdex - uninstall");
    Remove(false);
    // An open without sharing finds a loaded library in use where Windows' loader holds its file
    // open; Wine's maps it without holding it, so under Wine no question comes and the delete fails.
    if (HWND inUse = WaitForDialogShowing(shown, kInUseText, 3000))
        Click(GetDlgItem(inUse, IDC_IN_USE_GO_ON));
    ASSERT_TRUE(WaitForLogView(L"A restart finishes the removal")) << std::string(LogView().begin(), LogView().end());
    const std::wstring view = LogView();
    CloseWithEscape();

    EXPECT_NE(view.find(L"Removal at the next restart: " + plugin), std::wstring::npos);
    EXPECT_FALSE(Exists(plugin)) << "moved away";
    const std::wstring pending = PendingRemovalEndingWith(L"-GlowdexPlugin.dll");
    EXPECT_NE(pending.find(L"\\GlowdexUninstall-"), std::wstring::npos) << "into the uninstaller's folder: " << Narrow(pending);
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(Exists(uninstaller));
    EXPECT_TRUE(Records(JournalRecords(journal), plugin));

    // The restart, then the run that finds everything gone.
    PostMessageW(FindTopWindow(host.Id(), L"GlowdexPluginHostStandin"), WM_CLOSE, 0, 0);
    ASSERT_TRUE(host.WaitForExit(kWindowWait));
    CarryOutPendingRemovals();
    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << std::string(LogView().begin(), LogView().end());
    CloseWithEscape();
    ExpectSelfRemoved();
}

// A Restart Manager that reports holders as Windows' does (Wine's reports none:
// tests/e2e/standins/RestartManagerStandin.cpp), in the prefix's system folder for one test.
class RestartManagerStandin {
public:
    RestartManagerStandin(const std::wstring& saveIn) {
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        library_ = std::wstring(system) + L"\\rstrtmgr.dll";
        saved_ = saveIn + L"\\rstrtmgr.dll";
        installed_ = CopyFileW(library_.c_str(), saved_.c_str(), FALSE) &&
                     CopyFileW(kRestartManagerStandin, library_.c_str(), FALSE);
        // Wine takes its own library first unless the program's settings ask for the one in the folder.
        overrides_ = std::wstring(L"Software\\Wine\\AppDefaults\\") + kUninstallerFileName + L"\\DllOverrides";
        TRegistry registry;
        registry.CreateKey(HKEY_CURRENT_USER, overrides_.c_str());
        registry.WriteString(HKEY_CURRENT_USER, overrides_.c_str(), L"rstrtmgr", L"native");
    }
    ~RestartManagerStandin() {
        TRegistry().DeleteKey(HKEY_CURRENT_USER, overrides_.c_str());
        CopyFileW(saved_.c_str(), library_.c_str(), FALSE);
    }
    bool Installed() const { return installed_; }

private:
    std::wstring library_, saved_, overrides_;
    bool installed_ = false;
};

// The plug-in host named by the Restart Manager, and asked to close when the user says so.
TEST_F(UninstallTest, APluginHostIsNamedAndClosedOnTheUsersWord) {
    RestartManagerStandin standin(work.Path());
    ASSERT_TRUE(standin.Installed());

    const std::wstring plugin = base + L"\\GlowdexPlugin.dll";
    ASSERT_TRUE(CopyFileW(kPluginDll, plugin.c_str(), FALSE));
    WriteJournal(InstallAndJournal() + FormatJournalRecord(FileRecord(plugin)));
    InstallerProcess host;
    ASSERT_TRUE(host.StartCommandLine(L"\"" + std::wstring(kPluginHost) + L"\" " + plugin, work.Path()));
    ASSERT_TRUE(WaitForTopWindow(host.Id(), L"Stand-in plug-in host", false, kWindowWait));

    Start(L"Glowdex - uninstall");
    Remove(false);
    HWND inUse = WaitForDialogShowing(shown, kInUseText, kWindowWait);
    ASSERT_TRUE(inUse) << "no question about the plug-in host";
    const std::wstring list = WindowText(GetDlgItem(inUse, IDC_IN_USE_LIST));
    EXPECT_NE(list.find(L"plugin_host_standin.exe"), std::wstring::npos) << std::string(list.begin(), list.end());
    EXPECT_FALSE(host.WaitForExit(0)) << "not closed before the user says so";
    Click(GetDlgItem(inUse, IDC_IN_USE_CLOSE));
    EXPECT_TRUE(host.WaitForExit(kWindowWait)) << "closed";
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << std::string(LogView().begin(), LogView().end());
    CloseWithEscape();
    EXPECT_FALSE(Exists(plugin));
    ExpectSelfRemoved();
}

// Started while the installer's wizard is open, the uninstaller says so and, told to end, ends
// having touched nothing.
TEST_F(UninstallTest, StartedWhileTheInstallerRunsItSaysSoAndTouchesNothing) {
    WriteJournal(InstallAndJournal());
    InstallerProcess setup;
    ASSERT_TRUE(setup.Start(kSetup, work.Path()));
    HWND chooser = WaitForTopWindow(setup.Id(), L"Select language", false, kWindowWait);
    ASSERT_TRUE(chooser);
    Click(GetDlgItem(chooser, IDC_SELECT));
    HWND frame = WaitForTopWindow(setup.Id(), L"Glowdex - ", true, kWindowWait);
    ASSERT_TRUE(frame) << "no wizard";

    ASSERT_TRUE(process.Start(uninstaller, work.Path()));
    shown = WaitForChildProcess(process.Id(), kUninstallerFileName, 3 * kWindowWait);
    ASSERT_NE(shown, 0u);
    QuestionBox box = WaitForQuestion(shown, 3 * kWindowWait);
    ASSERT_TRUE(box.box);
    EXPECT_NE(box.Text().find(L"The Glowdex installer is running."), std::wstring::npos) << Narrow(box.Text());
    box.Answer(IDCANCEL);
    ASSERT_TRUE(process.WaitForExit(kWindowWait));

    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_TRUE(Exists(shortcut));
    EXPECT_TRUE(Exists(uninstallFolder + L"\\" + kJournalFileName));
    EXPECT_TRUE(Exists(uninstaller));
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(TRegistry().KeyExists(HKEY_CURRENT_USER, kTestKey));

    Wizard(frame).Press(IDC_CANCEL);
    QuestionBox question = WaitForQuestion(setup.Id(), kWindowWait);
    ASSERT_TRUE(question.box);
    question.Answer(IDYES);
    EXPECT_TRUE(setup.WaitForExit(kWindowWait));
}

// The other way round: the installer started while the uninstaller's window is open says so once
// its language is chosen and, told to end, ends before its wizard.
TEST_F(UninstallTest, TheInstallerStartedWhileTheUninstallerRunsSaysSo) {
    WriteJournal(InstallAndJournal());
    Start(L"Glowdex - uninstall");
    InstallerProcess setup;
    ASSERT_TRUE(setup.Start(kSetup, work.Path()));
    HWND chooser = WaitForTopWindow(setup.Id(), L"Select language", false, kWindowWait);
    ASSERT_TRUE(chooser);
    HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Click(GetDlgItem(chooser, IDC_SELECT));
    QuestionBox box = WaitForQuestion(setup.Id(), kWindowWait);
    ASSERT_TRUE(box.box);
    EXPECT_NE(box.Text().find(L"The Glowdex uninstaller is running."), std::wstring::npos) << Narrow(box.Text());
    box.Answer(IDCANCEL);
    DWORD code = 99;
    ASSERT_TRUE(setup.WaitForExit(kWindowWait, &code));
    EXPECT_EQ(code, 0u);
    CloseWithEscape();
}

// A journal another program holds open for writing, sharing nothing, cannot be read: nothing goes,
// not even the entry, as for any journal that proves nothing.
TEST_F(UninstallTest, AJournalHeldOpenForWritingCannotBeRead) {
    WriteJournal(InstallAndJournal());
    HANDLE held = CreateFileW((uninstallFolder + L"\\" + kJournalFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Start(L"Glowdex - удаление"); // the journal's language unread
    AnswerBox(false);
    EXPECT_NE(LogView().find(L"Журнал установки не удаётся прочитать. Ничего не удаляется."), std::wstring::npos);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_UNINSTALL_REMOVE)));
    ASSERT_TRUE(BringToFront(window));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(process.WaitForExit(kWindowWait));
    CloseHandle(held);
    EXPECT_TRUE(Exists(base + L"\\Glowdex.exe"));
    EXPECT_TRUE(Exists(uninstaller));
    EXPECT_TRUE(EntryExists());
}

// Records of other accounts: runs elevated by another administrator wrote that account's
// HKEY_CURRENT_USER and folders. A same-named value in this account's registry is not theirs and
// stays; a shortcut goes from the folders of its own account where that account's registry is
// loaded (its Shell Folders), and stays where it is not. Only Windows can show a second real
// account; here the other accounts are SIDs of the test's own, one with a loaded stand-in hive key.
TEST_F(UninstallTest, AnotherAccountsRecordsStayOutOfThisAccountsRegistryAndFolders) {
    const wchar_t kLoaded[] = L"S-1-5-21-9-9-9-1002";
    const std::string kUnloaded = "S-1-5-21-9-9-9-1003";
    const std::wstring shellFolders =
        std::wstring(kLoaded) + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    const std::wstring theirDesktop = work.File(L"Their Desktop"), theirPrograms = work.File(L"Their Programs");
    CreateDirectoryW(theirDesktop.c_str(), nullptr);
    CreateDirectoryW(theirPrograms.c_str(), nullptr);
    RegKey folders;
    if (RegCreateKeyExW(HKEY_USERS, shellFolders.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, folders.put(),
                        nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "this Wine makes no keys under HKEY_USERS";
    for (const auto& [name, path] : {std::pair<const wchar_t*, std::wstring>{L"Desktop", theirDesktop},
                                     std::pair<const wchar_t*, std::wstring>{L"Programs", theirPrograms}})
        RegSetValueExW(folders.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    folders.reset();
    const std::wstring theirShortcut = theirDesktop + L"\\Glowdex.lnk", farShortcut = work.File(L"Glowdex.lnk");
    WriteFileText(theirShortcut, "not really a link");
    WriteFileText(farShortcut, "not really a link");
    TRegistry registry;
    std::string journal = InstallAndJournal();
    registry.WriteString(HKEY_CURRENT_USER, kTestKey, L"Theirs", L"this account's own");
    const std::string loaded = Narrow(kLoaded);
    journal += FormatJournalRecord({JournalKind::RegistryValue, Narrow(kTestKey), "Theirs", 0, "", loaded});
    journal += FormatJournalRecord({JournalKind::Shortcut, Narrow(theirShortcut), "", 0, "", loaded});
    journal += FormatJournalRecord({JournalKind::Shortcut, Narrow(farShortcut), "", 0, "", kUnloaded});
    WriteJournal(journal);

    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(kKeptForLater)) << Narrow(LogView());
    const std::wstring view = LogView();
    CloseWithEscape();
    RegDeleteTreeW(HKEY_USERS, kLoaded);
    RegDeleteKeyW(HKEY_USERS, kLoaded);

    EXPECT_TRUE(registry.ValueExists(HKEY_CURRENT_USER, kTestKey, L"Theirs"));
    EXPECT_NE(view.find(L"Kept, it is in the registry of the account that installed, not of this one: "
                        L"HKEY_CURRENT_USER\\" +
                        std::wstring(kTestKey) + L" [Theirs]"),
              std::wstring::npos)
        << Narrow(view);
    EXPECT_FALSE(Exists(theirShortcut)) << "found in its account's folders";
    EXPECT_TRUE(Exists(farShortcut));
    EXPECT_NE(view.find(L"Kept, the folders of the account that installed cannot be reached: " + farShortcut),
              std::wstring::npos)
        << Narrow(view);
    EXPECT_FALSE(Exists(base + L"\\Glowdex.exe")) << "this account's records go as before";
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_TRUE(EntryExists()) << "for the run of the account that installed";
    const std::vector<JournalRecord> left = JournalRecords(uninstallFolder + L"\\" + kJournalFileName);
    EXPECT_TRUE(Records(left, farShortcut));
    EXPECT_FALSE(Records(left, theirShortcut));
}

// A staged file a stopped run left in the home keeps nothing from working, and goes with the rest.
TEST_F(UninstallTest, AStagedLeftoverInTheHomeGoesWithTheRest) {
    WriteJournal(InstallAndJournal());
    WriteFileText(uninstallFolder + L"\\gdx5e1f00aa.tmp", "GlowdexJournal 2\n");
    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << Narrow(LogView());
    CloseWithEscape();
    EXPECT_FALSE(Exists(base + L"\\Glowdex.exe"));
    ExpectSelfRemoved();
}

// What each file holds at its delete against its record: a digest of other content, a record of
// version 1 whose size no longer matches, and one whose size does.
TEST_F(UninstallTest, AFileGoesOnlyWhenItHoldsWhatTheInstallationWrote) {
    const std::wstring edited = base + L"\\remotes.ini", oldSame = base + L"\\old.dll", oldOther = base + L"\\old.ini";
    WriteFileText(edited, "as installed");
    WriteFileText(oldSame, "12345");
    WriteFileText(oldOther, "12345");
    std::string journal = InstallAndJournal() + FormatJournalRecord(FileRecord(edited));
    journal += FormatJournalRecord({JournalKind::File, Narrow(oldSame), "", 5});
    journal += FormatJournalRecord({JournalKind::File, Narrow(oldOther), "", 5});
    WriteJournal(journal);
    WriteFileText(edited, "as the user tuned it");
    WriteFileText(oldOther, "123456");

    Start(L"Glowdex - uninstall");
    Remove(false);
    ASSERT_TRUE(WaitForLogView(L"Uninstall complete.")) << Narrow(LogView());
    const std::wstring view = LogView();
    CloseWithEscape();
    EXPECT_TRUE(Exists(edited));
    EXPECT_TRUE(Exists(oldOther));
    EXPECT_FALSE(Exists(oldSame));
    EXPECT_NE(view.find(L"Kept, changed since the installation: " + edited), std::wstring::npos) << Narrow(view);
    EXPECT_NE(view.find(L"Kept, changed since the installation: " + oldOther), std::wstring::npos) << Narrow(view);
    ExpectSelfRemoved();
}

// A host that refuses to close (unsaved work, say) is asked, never ended: it keeps running, and the
// library it holds goes at the restart instead.
TEST_F(UninstallTest, APluginHostThatRefusesToCloseKeepsRunning) {
    RestartManagerStandin standin(work.Path());
    ASSERT_TRUE(standin.Installed());
    const std::wstring plugin = base + L"\\GlowdexPlugin.dll";
    ASSERT_TRUE(CopyFileW(kPluginDll, plugin.c_str(), FALSE));
    WriteJournal(InstallAndJournal() + FormatJournalRecord(FileRecord(plugin)));
    InstallerProcess host;
    ASSERT_TRUE(
        host.StartCommandLine(L"\"" + std::wstring(kPluginHost) + L"\" /refuse " + plugin, work.Path()));
    ASSERT_TRUE(WaitForTopWindow(host.Id(), L"Stand-in plug-in host", false, kWindowWait));

    Start(L"Glowdex - uninstall");
    Remove(false);
    HWND inUse = WaitForDialogShowing(shown, kInUseText, kWindowWait);
    ASSERT_TRUE(inUse) << "no question about the plug-in host";
    Click(GetDlgItem(inUse, IDC_IN_USE_CLOSE));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(inUse); }, kWindowWait));
    // Still holding the library, it is named again.
    inUse = WaitForDialogShowing(shown, kInUseText, 3 * kWindowWait);
    ASSERT_TRUE(inUse) << "not asked again";
    EXPECT_FALSE(host.WaitForExit(0)) << "ended by force";
    Click(GetDlgItem(inUse, IDC_IN_USE_GO_ON));
    ASSERT_TRUE(WaitForLogView(L"A restart finishes the removal")) << Narrow(LogView());
    const std::wstring view = LogView();
    CloseWithEscape();
    EXPECT_NE(view.find(L"Removal at the next restart: " + plugin), std::wstring::npos) << Narrow(view);
    EXPECT_FALSE(host.WaitForExit(0)) << "ended by force";
}

} // namespace
