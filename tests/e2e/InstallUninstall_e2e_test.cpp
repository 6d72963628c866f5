// A real installation through the wizard, then the uninstaller started from its Programs and
// Features entry: the drive and the registry compared before and after, so anything the pair
// leaves behind, or takes that was not theirs, shows up by name.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "product/Journal.h"
#include "product/JournalFile.h"
#include "product/ProductLock.h"
#include "resources/resource.h"
#include "tests/e2e/support/WizardDriver.h"
#include "tests/win/support/TempFolder.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/WaitUntil.h"

namespace {

const wchar_t kSetup[] = L"Z:" GLOWDEX_SETUP_EXE;
const DWORD kWindowWait = 20000;
const DWORD kRunWait = 120000;
const wchar_t kComplete[] = L"\nInstallation complete.....\n";
const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdex";
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

bool IsInside(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path[folder.size()] == L'\\' &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// Every path or registry entry, with what a comparison must see of it: a file's size, a value's
// type and data.
using Snapshot = std::map<std::wstring, std::wstring>;

// A folder left out of the file snapshot, and why it cannot tell about the installer.
struct SkippedFolder {
    std::wstring path;
    const char* reason;
};

std::vector<SkippedFolder> SkippedFolders(const std::wstring& work) {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    return {
        // Wine's own and every program's scratch space; nothing of the installer stays there.
        {WithoutTrailingSlash(KnownFolder(CSIDL_WINDOWS)) + L"\\temp", "the system's scratch folder"},
        // The user's temp folder holds uninstall_glowdex.log and the test's working folder.
        {WithoutTrailingSlash(temp), "the user's scratch folder, with the uninstall log"},
        // The installer runs there and writes install_glowdex.log there.
        {work, "the test's working folder, with the install log"},
    };
}

// The two logs are the record a user reads afterwards, and stay by design wherever they land.
bool IsRunLog(const wchar_t* name) {
    return lstrcmpiW(name, L"install_glowdex.log") == 0 || lstrcmpiW(name, L"uninstall_glowdex.log") == 0;
}

// Wine makes the user's Desktop, Documents and the like links to one folder of the home; only the
// Desktop, where the shortcut lands, is followed, so that folder is seen once.
bool IsFollowedLink(const std::wstring& path) {
    return SamePath(path, WithoutTrailingSlash(KnownFolder(CSIDL_DESKTOPDIRECTORY)));
}

void SnapshotFolder(const std::wstring& folder, const std::vector<SkippedFolder>& skipped, Snapshot& out) {
    WIN32_FIND_DATAW found;
    HANDLE find =
        FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || IsRunLog(found.cFileName))
            continue;
        const std::wstring path = folder + L"\\" + name;
        bool skip = false;
        for (const SkippedFolder& s : skipped)
            skip = skip || SamePath(path, s.path);
        if (skip)
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsFollowedLink(path)) {
            // Never followed: a link may lead out of the drive (Wine's Z: is the host's root).
            out[path] = L"link";
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = L"folder";
            SnapshotFolder(path, skipped, out);
        } else {
            ULONGLONG size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            out[path] = L"file of " + std::to_wstring(size) + L" bytes";
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

std::wstring DescribeValue(DWORD type, const std::vector<BYTE>& data) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    const size_t units = data.size() / sizeof(wchar_t);
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        std::wstring shown = type == REG_SZ          ? L"REG_SZ \""
                             : type == REG_EXPAND_SZ ? L"REG_EXPAND_SZ \""
                                                     : L"REG_MULTI_SZ \"";
        for (size_t i = 0; i < units; ++i)
            shown += text[i] ? text[i] : L'|';
        return shown + L"\"";
    }
    case REG_DWORD:
        if (data.size() == sizeof(DWORD))
            return L"REG_DWORD " + std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
        break;
    }
    std::wstring shown = L"type " + std::to_wstring(type) + L" hex";
    const wchar_t digits[] = L"0123456789abcdef";
    for (BYTE b : data) {
        shown += digits[b >> 4];
        shown += digits[b & 15];
    }
    return shown;
}

// Entries the product never writes and Wine changes on its own.
bool IsWineNoise(const std::wstring& shown) {
    // Wine's volatile copy of the system parameters, made by its user32 when the first window of
    // a Wine session comes up: it appears with the first installer of a run, never with the next.
    return shown == L"HKCU\\Software\\Wine\\Temporary System Parameters";
}

void SnapshotKey(HKEY parent, const std::wstring& subKey, const std::wstring& shown, Snapshot& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        out[shown] = L"key that cannot be read";
        return;
    }
    out[shown] = L"key";
    DWORD longestValueName = 0, longestData = 0, longestSubKey = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr, nullptr, &longestValueName,
                     &longestData, nullptr, nullptr);
    std::vector<wchar_t> name(std::max(longestValueName, longestSubKey) + 2);
    std::vector<BYTE> data(longestData + 2);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (status != ERROR_SUCCESS)
            break;
        out[shown + L" [" + std::wstring(name.data(), nameLength) + L"]"] =
            DescribeValue(type, std::vector<BYTE>(data.begin(), data.begin() + dataSize));
    }
    std::vector<std::wstring> subKeys;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subKeys.emplace_back(name.data(), nameLength);
    }
    for (const std::wstring& child : subKeys) {
        if (!IsWineNoise(shown + L"\\" + child))
            SnapshotKey(key, child, shown + L"\\" + child, out);
    }
    RegCloseKey(key);
}

Snapshot TakeSnapshot(const std::wstring& work) {
    Snapshot snapshot;
    SnapshotFolder(L"C:", SkippedFolders(work), snapshot);
    SnapshotKey(HKEY_CURRENT_USER, L"", L"HKCU", snapshot);
    SnapshotKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", L"HKLM\\SOFTWARE", snapshot);
    return snapshot;
}

// One line per path or entry that differs.
std::vector<std::wstring> Compare(const Snapshot& before, const Snapshot& after) {
    std::vector<std::wstring> lines;
    for (const auto& [path, was] : before) {
        auto now = after.find(path);
        if (now == after.end())
            lines.push_back(L"removed: " + path + L" (" + was + L")");
        else if (now->second != was)
            lines.push_back(L"changed: " + path + L" from " + was + L" to " + now->second);
    }
    for (const auto& [path, is] : after) {
        // The lock is never delete-on-close (an open for its attributes alone would leave it
        // "delete pending" and untakeable), so where a name cannot be deleted at once, as under
        // Wine, its empty file stays once released, free for the next run.
        const bool releasedLock = is == L"file of 0 bytes" && path.size() > wcslen(kProductLockFileName) &&
                                  path.compare(path.size() - wcslen(kProductLockFileName), std::wstring::npos,
                                               kProductLockFileName) == 0;
        if (!before.count(path) && !releasedLock)
            lines.push_back(L"added: " + path + L" (" + is + L")");
    }
    return lines;
}

// Removes what appeared since before, deepest first, so a failed case leaves the next one the
// machine it found. Nothing that changed or went can be put back.
void RemoveAdded(const Snapshot& before, const Snapshot& after) {
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        const std::wstring& shown = it->first;
        if (before.count(shown))
            continue;
        HKEY root = shown.rfind(L"HKCU\\", 0) == 0   ? HKEY_CURRENT_USER
                    : shown.rfind(L"HKLM\\", 0) == 0 ? HKEY_LOCAL_MACHINE
                                                     : nullptr;
        if (!root) {
            SetFileAttributesW(shown.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (it->second == L"folder")
                RemoveDirectoryW(shown.c_str());
            else
                DeleteFileW(shown.c_str());
            continue;
        }
        std::wstring path = shown.substr(5), name;
        size_t bracket = path.find(L" [");
        if (it->second == L"key") {
            RegDeleteTreeW(root, path.c_str());
            RegDeleteKeyW(root, path.c_str());
            continue;
        }
        name = path.substr(bracket + 2, path.size() - bracket - 3);
        path.resize(bracket);
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
    }
}

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Lines(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const std::wstring& line : lines)
        text += "\n  " + Narrow(line);
    return text;
}

// The PendingFileRenameOperations value: source and target names in pairs, an empty target for a
// removal. Read by size, since an empty target looks like the list's end.
struct PendingOperations {
    bool present = false;
    std::vector<BYTE> bytes;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
};

PendingOperations ReadPending() {
    PendingOperations pending;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return pending;
    DWORD size = 0;
    if (RegQueryValueExW(key, kPendingValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        pending.bytes.resize(size);
        pending.present =
            RegQueryValueExW(key, kPendingValue, nullptr, nullptr, pending.bytes.data(), &size) == ERROR_SUCCESS;
        pending.bytes.resize(size);
    }
    RegCloseKey(key);
    std::vector<std::wstring> names;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(pending.bytes.data());
    std::wstring current;
    for (size_t i = 0; i < pending.bytes.size() / sizeof(wchar_t); ++i) {
        if (text[i]) {
            current += text[i];
        } else {
            names.push_back(current);
            current.clear();
        }
    }
    for (size_t i = 0; i + 1 < names.size(); i += 2) {
        if (names[i].empty())
            break; // the list's closing empty string
        pending.pairs.emplace_back(names[i], names[i + 1]);
    }
    return pending;
}

std::wstring WithoutNtPrefix(std::wstring name) {
    if (!name.empty() && name[0] == L'!')
        name.erase(0, 1);
    if (name.rfind(L"\\??\\", 0) == 0)
        name.erase(0, 4);
    return name;
}

// Does what a restart would do with the operations scheduled since before was read, then puts the
// value back as it was. Returns what it carried out, for the failure messages.
std::vector<std::wstring> FinishRestart(const PendingOperations& before) {
    const PendingOperations now = ReadPending();
    std::vector<std::wstring> done;
    for (size_t i = before.pairs.size(); i < now.pairs.size(); ++i) {
        const std::wstring source = WithoutNtPrefix(now.pairs[i].first);
        const std::wstring target = WithoutNtPrefix(now.pairs[i].second);
        bool ok;
        if (!target.empty()) {
            ok = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        } else {
            DWORD attributes = GetFileAttributesW(source.c_str());
            ok = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? RemoveDirectoryW(source.c_str())
                     : DeleteFileW(source.c_str());
        }
        done.push_back((target.empty() ? L"removed at restart: " : L"moved at restart: ") + source +
                       (ok ? L"" : L" (failed, error " + std::to_wstring(GetLastError()) + L")"));
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        if (before.present)
            RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, before.bytes.data(),
                           static_cast<DWORD>(before.bytes.size()));
        else
            RegDeleteValueW(key, kPendingValue);
        RegCloseKey(key);
    }
    return done;
}

std::wstring EntryString(const wchar_t* name) {
    wchar_t value[1024] = L"";
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kEntryKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}

// The value, or ~0 when it is missing or not a DWORD.
DWORD EntryDword(const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kEntryKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return ~0u;
    return value;
}

struct InstallCase {
    const char* name;
    int option; // the index in the options list: 0 the full program, 6 the Perehvat plug-in
    bool skins;
    bool removeSettings; // the uninstaller's "Also remove my settings"
    bool usersOwnFile;   // a notes.txt the user puts into the installation folder
};

void PrintTo(const InstallCase& c, std::ostream* out) {
    *out << c.name;
}

// A machine without an installation: the wizard and the uninstaller driven as a user would.
class InstallUninstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        uninstallFolder = InstallerProgramFiles(kSetup) + L"\\Glowdex Uninstall";
        ForgetEarlierRuns();
    }

    void TearDown() override {
        // What this case leaves by design, and whatever a failed step left.
        if (!before.empty())
            RemoveAdded(before, TakeSnapshot(work.Path()));
        ForgetEarlierRuns();
    }

    // Each case starts with no uninstaller's home and no entry, and the settings must start absent
    // for the box to show.
    void ForgetEarlierRuns() {
        RemoveTree(uninstallFolder);
        TRegistry registry;
        registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
        registry.DeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
    }

    // The English wizard to the options page, the case's choices, the installation, and Finish.
    void Install(const InstallCase& c) {
        ASSERT_TRUE(setup.Start(kSetup, work.Path())) << "error " << setup.StartError();
        HWND chooser = WaitForTopWindow(setup.Id(), L"Select language", false, kWindowWait);
        ASSERT_TRUE(chooser) << "no language chooser";
        HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        Click(GetDlgItem(chooser, IDC_SELECT));
        HWND frame = WaitForTopWindow(setup.Id(), L"Glowdex - ", true, kWindowWait);
        ASSERT_TRUE(frame) << "no wizard";
        Wizard wizard(frame);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 1 of 4"));
        wizard.Press(IDC_NEXT);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
        wizard.Tick(IDC_AGREEMENT_BOX);
        ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(IDC_NEXT); }));
        wizard.Press(IDC_NEXT);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));

        wizard.PickOption(c.option);
        ASSERT_EQ(wizard.SelectedOption(), c.option);
        if (wizard.Ticked(IDC_SKINS_BOX) != c.skins)
            wizard.Tick(IDC_SKINS_BOX);
        // No companion download: the test runs without a network.
        if (wizard.Ticked(IDC_COMPANION_BOX))
            wizard.Tick(IDC_COMPANION_BOX);
        ASSERT_TRUE(
            WaitUntil([&] { return wizard.Ticked(IDC_SKINS_BOX) == c.skins && !wizard.Ticked(IDC_COMPANION_BOX); }));
        ASSERT_TRUE(wizard.Ticked(IDC_SHORTCUT_BOX)) << "the desktop shortcut is proposed";
        installFolder = WindowText(wizard.Control(IDC_FOLDER_FIELD));
        ASSERT_FALSE(installFolder.empty());
        wizard.Press(IDC_NEXT);

        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));
        ASSERT_TRUE(wizard.WaitForLogViewEnd(kComplete, kRunWait)) << Narrow(wizard.LogView());
        const std::wstring view = wizard.LogView();
        EXPECT_EQ(view.find(L"No journal"), std::wstring::npos) << Narrow(view);
        ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(IDC_NEXT); }));
        wizard.Press(IDC_NEXT);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - finall"));
        EXPECT_FALSE(wizard.Ticked(IDC_RUN_PROGRAM_BOX)) << "a running program would hold its files";
        wizard.Press(IDC_NEXT);
        DWORD code = 99;
        ASSERT_TRUE(setup.WaitForExit(kWindowWait, &code)) << "the installer did not end";
        EXPECT_EQ(code, 0u);
    }

    // The entry Programs and Features lists, as the installation left it, naming the uninstaller
    // in home (the canonical home when empty).
    void ExpectProgramsEntry(std::wstring home = L"") {
        if (home.empty())
            home = uninstallFolder;
        TRegistry registry;
        if (!registry.KeyExists(HKEY_LOCAL_MACHINE, kEntryKey)) {
            std::string log;
            for (const std::string& line : ReadLogMessages(work.File(L"install_glowdex.log")))
                log += "\n  " + line;
            FAIL() << "no Programs and Features entry; the installation's log:" << log;
        }
        for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"Publisher"})
            EXPECT_NE(EntryString(name), L"<missing>") << Narrow(name);
        EXPECT_EQ(EntryString(L"DisplayName"), L"Glowdex");
        EXPECT_EQ(EntryString(L"InstallLocation"), installFolder);
        const std::wstring date = EntryString(L"InstallDate");
        EXPECT_TRUE(date.size() == 8 && date.find_first_not_of(L"0123456789") == std::wstring::npos) << Narrow(date);
        EXPECT_EQ(EntryDword(L"NoModify"), 1u);
        EXPECT_EQ(EntryDword(L"NoRepair"), 1u);
        const DWORD size = EntryDword(L"EstimatedSize");
        EXPECT_TRUE(size > 0 && size != ~0u) << size;

        uninstallCommand = EntryString(L"UninstallString");
        const std::wstring uninstaller = home + L"\\" + kUninstallerFileName;
        // Quoted, so a path with blanks cannot be read as a shorter program and its arguments.
        EXPECT_EQ(uninstallCommand, L"\"" + uninstaller + L"\"");
        EXPECT_TRUE(FileExists(uninstaller));
        EXPECT_TRUE(SamePath(EntryString(L"DisplayIcon"), uninstaller)) << Narrow(EntryString(L"DisplayIcon"));
    }

    // Started as Programs and Features starts it, the box set as the case says, Remove, Yes, and
    // Close once it is done. Returns the uninstaller's log view.
    void Uninstall(bool removeSettings, std::wstring& view) {
        ASSERT_TRUE(uninstall.StartCommandLine(uninstallCommand, work.Path())) << "error " << uninstall.StartError();
        // The uninstaller runs from a copy it starts, and ends when the copy ends.
        const DWORD copy = WaitForChildProcess(uninstall.Id(), kUninstallerFileName, kWindowWait);
        ASSERT_NE(copy, 0u) << "the uninstaller started no copy of itself";
        HWND window = WaitForTopWindow(copy, L"Glowdex - uninstall", false, kWindowWait);
        ASSERT_TRUE(window) << "the entry's command started no uninstaller window";
        ASSERT_TRUE(BringToFront(window));
        HWND box = GetDlgItem(window, IDC_UNINSTALL_SETTINGS);
        ASSERT_TRUE(WaitUntil([&] { return FocusIn(window) == box; }));
        if (removeSettings)
            TypeKey(VK_SPACE);
        ASSERT_TRUE(WaitUntil(
            [&] { return (IsDlgButtonChecked(window, IDC_UNINSTALL_SETTINGS) == BST_CHECKED) == removeSettings; }));
        TypeKey(VK_RETURN);
        QuestionBox question = WaitForQuestion(copy, kWindowWait);
        ASSERT_TRUE(question.box) << "no confirmation";
        ASSERT_TRUE(BringToFront(question.box));
        TypeKey(VK_RETURN); // Yes, the default
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question.box); }, kWindowWait));
        auto readView = [&] {
            std::wstring lines;
            for (wchar_t ch : WindowText(GetDlgItem(window, IDC_UNINSTALL_LOG)))
                if (ch != L'\n')
                    lines += ch == L'\r' ? L'\n' : ch;
            return lines;
        };
        ASSERT_TRUE(
            WaitUntil([&] { return (view = readView()).find(L"Uninstall complete.") != std::wstring::npos; }, kRunWait))
            << Narrow(view);
        ASSERT_TRUE(BringToFront(window));
        TypeKey(VK_ESCAPE);
        DWORD code = 99;
        ASSERT_TRUE(uninstall.WaitForExit(kWindowWait, &code)) << "the uninstaller did not end";
        EXPECT_EQ(code, 0u);
    }

    TempFolder work;
    InstallerProcess setup, uninstall;
    std::wstring uninstallFolder, installFolder, uninstallCommand;
    Snapshot before;
};

class InstallUninstallTest : public InstallUninstallFixture, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallUninstallTest, UninstallLeavesTheMachineAsTheInstallationFoundIt) {
    const InstallCase& c = GetParam();
    before = TakeSnapshot(work.Path());
    ASSERT_FALSE(before.count(uninstallFolder)) << "a run must start without " << Narrow(uninstallFolder);

    ASSERT_NO_FATAL_FAILURE(Install(c));
    ASSERT_NO_FATAL_FAILURE(ExpectProgramsEntry());
    const std::wstring notes = installFolder + L"\\notes.txt";
    if (c.usersOwnFile)
        std::ofstream(notes.c_str()) << "my own notes\n";

    const PendingOperations pending = ReadPending();
    std::wstring view;
    ASSERT_NO_FATAL_FAILURE(Uninstall(c.removeSettings, view));
    const std::vector<std::wstring> restart = FinishRestart(pending);

    // What the user keeps: their file with its folder, and the settings unless asked to remove them.
    const std::wstring settings = L"HKCU\\SOFTWARE\\Nimbrel";
    auto expectedLeftover = [&](const std::wstring& line) {
        if (line.rfind(L"added: ", 0) != 0)
            return false;
        const std::wstring path = line.substr(7, line.rfind(L" (") - 7);
        if (c.usersOwnFile && (SamePath(path, installFolder) || SamePath(path, notes)))
            return true;
        return !c.removeSettings && (SamePath(path.substr(0, path.find(L" [")), settings) ||
                                     IsInside(path.substr(0, path.find(L" [")), settings));
    };
    std::vector<std::wstring> unexpected, kept;
    for (const std::wstring& line : Compare(before, TakeSnapshot(work.Path())))
        (expectedLeftover(line) ? kept : unexpected).push_back(line);
    EXPECT_TRUE(unexpected.empty()) << "differences after install and uninstall:" << Lines(unexpected)
                                    << "\nfinished at restart:" << Lines(restart) << "\nuninstaller view:\n"
                                    << Narrow(view);
    if (c.usersOwnFile) {
        EXPECT_TRUE(FileExists(notes));
        EXPECT_NE(view.find(L"Kept, not empty: " + installFolder), std::wstring::npos) << Narrow(view);
    }
    if (!c.removeSettings) {
        TRegistry registry;
        EXPECT_TRUE(registry.KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel")) << "settings kept" << Lines(kept);
    }
}

// A folder that an installer without a journal left, installed over, then removed: every file of
// the product is recorded as one that was there before, and still goes because it holds what the
// run wrote; a file the user changed since stays, and is named.
TEST_F(InstallUninstallTest, ReinstallOverAFolderWithoutAJournalRemovesTheProductsFiles) {
    const InstallCase c{"OverAnEarlierFolder", 0, false, true, false};
    before = TakeSnapshot(work.Path());
    ASSERT_NO_FATAL_FAILURE(Install(c));
    // What such an installer leaves: the files and folders, and no journal, uninstaller or entry.
    ForgetEarlierRuns();
    ASSERT_NO_FATAL_FAILURE(Install(c));
    ASSERT_NO_FATAL_FAILURE(ExpectProgramsEntry());
    std::wstring edited;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((installFolder + L"\\*.*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && edited.empty())
            edited = installFolder + L"\\" + found.cFileName;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    ASSERT_FALSE(edited.empty()) << "no file in " << Narrow(installFolder);
    std::ofstream(edited.c_str(), std::ios::binary | std::ios::app) << "changed by the user";

    const PendingOperations pending = ReadPending();
    std::wstring view;
    ASSERT_NO_FATAL_FAILURE(Uninstall(true, view));
    FinishRestart(pending);

    // Folders and registry entries the first installation made are nobody's record: only files count.
    std::vector<std::wstring> filesLeft;
    for (const std::wstring& line : Compare(before, TakeSnapshot(work.Path()))) {
        if (line.rfind(L"added: ", 0) == 0 && line.find(L" (file of ") != std::wstring::npos &&
            line.rfind(L"added: " + edited + L" (", 0) != 0)
            filesLeft.push_back(line);
    }
    EXPECT_TRUE(filesLeft.empty()) << "files left:" << Lines(filesLeft) << "\nuninstaller view:\n" << Narrow(view);
    EXPECT_TRUE(FileExists(edited));
    EXPECT_NE(view.find(L"Kept, changed since the installation: " + edited), std::wstring::npos) << Narrow(view);
    EXPECT_EQ(view.find(L"Kept, it was there before the installation"), std::wstring::npos) << Narrow(view);
}

INSTANTIATE_TEST_SUITE_P(
    Installations, InstallUninstallTest,
    ::testing::Values(InstallCase{"FullProgramWithSkins", 0, true, true, false},
                      InstallCase{"PerehvatPlugIn", 6, false, true, false},
                      InstallCase{"FullProgramKeepingSettingsAndTheUsersFile", 0, false, false, true}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

// A folder an earlier hand made where the installation keeps its journal, with a forged journal
// and uninstaller naming a canary: the installation trusts none of it and still makes an
// uninstaller, in a fresh home, which removes only what the installation made.
struct PlantedHomeCase {
    const char* name;
    int csidl;           // the folder the planted one lies in
    const wchar_t* leaf; // its name there
    bool canonical;      // it takes the uninstaller's own home, so the installation makes one beside it
};

void PrintTo(const PlantedHomeCase& c, std::ostream* out) {
    *out << c.name;
}

class PlantedHomeTest : public InstallUninstallFixture, public ::testing::WithParamInterface<PlantedHomeCase> {
protected:
    void TearDown() override {
        InstallUninstallFixture::TearDown();
        if (!planted.empty())
            RemoveTree(planted);
        RemoveTree(canaryFolder);
    }
    std::wstring planted, canaryFolder;
};

TEST_P(PlantedHomeTest, TheCanarySurvivesAndAnUninstallerIsStillMade) {
    const PlantedHomeCase& place = GetParam();
    planted = place.canonical ? uninstallFolder : KnownFolder(place.csidl) + L"\\" + place.leaf;
    canaryFolder = L"C:\\glowdex canary";
    RemoveTree(planted);
    RemoveTree(canaryFolder);
    ASSERT_TRUE(CreateDirectoryW(canaryFolder.c_str(), nullptr));
    const std::wstring canary = canaryFolder + L"\\canary.dll";
    std::ofstream(canary.c_str(), std::ios::binary) << "canary";
    ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr)) << Narrow(planted);
    std::string forged = FormatJournalHeader();
    forged += FormatJournalRecord({JournalKind::Language, "1", "", 0});
    forged += FormatJournalRecord({JournalKind::BaseFolder, Narrow(canaryFolder), "", 0});
    forged += FormatJournalRecord({JournalKind::Folder, Narrow(canaryFolder), "", 0});
    forged += FormatJournalRecord({JournalKind::File, Narrow(canary), "", 6});
    std::ofstream((planted + L"\\" + kJournalFileName).c_str(), std::ios::binary) << forged;
    std::ofstream((planted + L"\\" + kUninstallerFileName).c_str(), std::ios::binary) << "MZ not ours";

    before = TakeSnapshot(work.Path());
    ASSERT_NO_FATAL_FAILURE(Install(InstallCase{"", 6, false, true, false}));
    // The home the entry names: a new one beside the planted folder, or the canonical one.
    std::wstring home = uninstallFolder;
    if (place.canonical) {
        std::wstring folder = EntryString(L"UninstallString");
        folder = folder.substr(1, folder.rfind(L'\\') - 1);
        EXPECT_EQ(folder.rfind(uninstallFolder + L"-", 0), 0u)
            << "not a home beside the planted one: " << Narrow(folder);
        home = folder;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectProgramsEntry(home));
    EXPECT_EQ(ReadBytes(planted + L"\\" + kJournalFileName), forged) << "the planted journal was written to";

    const PendingOperations pending = ReadPending();
    std::wstring view;
    ASSERT_NO_FATAL_FAILURE(Uninstall(true, view));
    const std::vector<std::wstring> restart = FinishRestart(pending);

    EXPECT_EQ(ReadBytes(canary), "canary");
    const std::vector<std::wstring> differences = Compare(before, TakeSnapshot(work.Path()));
    EXPECT_TRUE(differences.empty()) << "differences after install and uninstall:" << Lines(differences)
                                     << "\nfinished at restart:" << Lines(restart) << "\nuninstaller view:\n"
                                     << Narrow(view);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedHomeTest,
    ::testing::Values(PlantedHomeCase{"UninstallersOwnHome", 0, nullptr, true},
                      PlantedHomeCase{"EarlierLayoutInProgramData", CSIDL_COMMON_APPDATA, L"Glowdex", false}),
    [](const ::testing::TestParamInfo<PlantedHomeCase>& info) { return std::string(info.param.name); });

} // namespace
