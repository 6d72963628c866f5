// The uninstaller's home under Program Files: made with its protected list, kept when an earlier
// run left it as it should be, set aside when anything about it is not, and never through a link.
// What rests on owners and lists, which Wine does not keep, is shown on descriptors made here.
#include "product/UninstallHome.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/Registry.h"
#include "product/JournalFile.h"
#include "tests/win/support/PlantLink.h"
#include "tests/win/support/TempFolder.h"

namespace {

struct DescriptorCase {
    const char* name;
    const wchar_t* sddl;
    bool adminOnly;
};

class AdminOnlyDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(AdminOnlyDescriptorTest, TrustsOnlyAdministratorsSystemAndTheInstallerService) {
    LocalMemory descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().sddl, SDDL_REVISION_1,
                                                                     descriptor.put<void>(), nullptr));
    EXPECT_EQ(DescriptorIsAdminOnly(descriptor.get()), GetParam().adminOnly);
}

// A list that is missing altogether (not an empty one) lets everyone do everything.
TEST(AdminOnlyDescriptor, ANullListIsNotAdminOnly) {
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    LocalMemory administrators;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", administrators.put<void>()));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators.get(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(DescriptorIsAdminOnly(&descriptor));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, AdminOnlyDescriptorTest,
    ::testing::Values(
        DescriptorCase{"TheHomesOwn", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true},
        DescriptorCase{"OwnedBySystemReadByEveryone", L"O:SYD:(A;;FA;;;SY)(A;;GR;;;WD)", true},
        DescriptorCase{"OwnedByTheInstallerService",
                       L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;BA)", true},
        DescriptorCase{"CreatorOwnerInheritOnly", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;CO)", true},
        DescriptorCase{"DenyingUsersTakesNothingAway", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)", true},
        // A folder a standard user made first: they own it.
        DescriptorCase{"OwnedByUsers", L"O:BUD:P(A;OICI;FA;;;BA)", false},
        DescriptorCase{"OwnedByAnotherUser", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", false},
        // An administrator's folder under C:\, whose inherited list lets every signed-in user change it.
        DescriptorCase{"AuthenticatedUsersMayModify", L"O:BAD:(A;OICI;FA;;;BA)(A;OICIID;0x1301bf;;;AU)", false},
        DescriptorCase{"UsersMayAppend", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false},
        DescriptorCase{"UsersMayChangeTheList", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", false},
        DescriptorCase{"EveryoneGenericAll", L"O:BAD:(A;;GA;;;WD)", false},
        DescriptorCase{"CreatorOwnerOnTheFolderItself", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;CO)", false}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

void WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdex";

// A home of the test's own beside the product's, so no installation in the same prefix meets it.
class UninstallHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        canonical = UninstallHomePath() + L" Test " + std::to_wstring(GetCurrentProcessId());
        RemoveAll();
        canary = work.File(L"canary");
        CreateDirectoryW(canary.c_str(), nullptr);
        WriteText(canary + L"\\keep.txt", "canary");
    }
    void TearDown() override {
        TRegistry().DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
        RemoveAll();
        EXPECT_EQ(ReadText(canary + L"\\keep.txt"), "canary");
    }
    // The test's homes and whatever it planted in their place, links removed as links.
    void RemoveAll() {
        RemoveOnHost(canonical);
        RemoveOnHost(canonical + L"\\" + kJournalFileName);
        DeleteFileW(canonical.c_str());
        RemoveTree(canonical);
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((canonical + L"-*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return;
        const std::wstring parent = canonical.substr(0, canonical.rfind(L'\\') + 1);
        do
            RemoveTree(parent + found.cFileName);
        while (FindNextFileW(find, &found));
        FindClose(find);
    }
    void Register(const std::wstring& folder) {
        TRegistry registry;
        ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, kEntryKey));
        const std::wstring command = L"\"" + folder + L"\\" + kUninstallerFileName + L"\"";
        ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kEntryKey, L"UninstallString", command.c_str()));
    }
    // A home as an installation leaves it: the journal and the uninstaller, and the entry.
    void LeaveAsInstalled() {
        bool renewed = true;
        ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
        ASSERT_EQ(home, canonical);
        WriteText(home + L"\\" + kJournalFileName, "GlowdexJournal 1\n");
        WriteText(home + L"\\" + kUninstallerFileName, "MZ");
        Register(home);
    }

    TempFolder work;
    std::wstring canonical, home, canary;
};

TEST_F(UninstallHomeTest, IsMadeWhereThereIsNoneAndKeptWhenAnInstallationLeftIt) {
    EXPECT_EQ(CheckUninstallHome(canonical, true), HomeState::Missing);
    LeaveAsInstalled();
    EXPECT_EQ(CheckUninstallHome(canonical, true), HomeState::Usable);
    EXPECT_EQ(RegisteredHome(canonical), canonical);
    bool renewed = true;
    ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
    EXPECT_EQ(home, canonical);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(ReadText(home + L"\\" + kJournalFileName), "GlowdexJournal 1\n") << "the earlier runs' journal stays";
}

// Something is wrong with what has the home's name: it is left exactly as it is, neither used nor
// followed, and the run gets a new home of its own beside it.
struct PlantCase {
    const char* name;
    HomeState found;
};

class PlantedHomeTest : public UninstallHomeTest, public ::testing::WithParamInterface<PlantCase> {
protected:
    void Plant() {
        const std::string name = GetParam().name;
        if (name == "FolderWithoutEntry") {
            // Made by someone before any installation, with a journal of their own.
            CreateDirectoryW(canonical.c_str(), nullptr);
            WriteText(canonical + L"\\" + kJournalFileName, "planted");
        } else if (name == "LinkToAFolder") {
            ASSERT_TRUE(PlantLink(canonical, canary));
            Register(canonical);
        } else if (name == "LinkAsTheJournal") {
            LeaveAsInstalled();
            DeleteFileW((canonical + L"\\" + kJournalFileName).c_str());
            ASSERT_TRUE(PlantLink(canonical + L"\\" + kJournalFileName, canary + L"\\keep.txt"));
        } else if (name == "AnItemOfItsOwn") {
            LeaveAsInstalled();
            WriteText(canonical + L"\\version.dll", "planted beside the uninstaller");
        } else if (name == "AFile") {
            WriteText(canonical, "a file in the folder's place");
            Register(canonical);
        }
    }
};

TEST_P(PlantedHomeTest, GetsANewHomeBesideIt) {
    Plant();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(CheckUninstallHome(canonical, true), GetParam().found);
    bool renewed = false;
    ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
    EXPECT_TRUE(renewed);
    EXPECT_EQ(home.substr(0, canonical.size() + 1), canonical + L"-");
    EXPECT_TRUE(GetFileAttributesW(home.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(Exists(home + L"\\" + kJournalFileName)) << "nothing of the old home is taken over";
    EXPECT_TRUE(Exists(canonical)) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedHomeTest,
                         ::testing::Values(PlantCase{"FolderWithoutEntry", HomeState::NotRegistered},
                                           PlantCase{"LinkToAFolder", HomeState::NotTheFolder},
                                           PlantCase{"LinkAsTheJournal", HomeState::StrangeContent},
                                           PlantCase{"AnItemOfItsOwn", HomeState::StrangeContent},
                                           PlantCase{"AFile", HomeState::NotTheFolder}),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

// A run stopped while it rewrote the journal or the uninstaller leaves a staged file of its own
// pattern in the home. It makes the home no less usable, to the installer or the uninstaller, and
// the next run of either removes it; anything else there still makes the home strange.
struct LeftoverCase {
    const char* name;
    const wchar_t* item;
    bool folder;
    HomeState found;
};

class LeftoverTest : public UninstallHomeTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyTheProgramsOwnStagedFilesAreTolerated) {
    LeaveAsInstalled();
    const std::wstring item = canonical + L"\\" + GetParam().item;
    if (GetParam().folder)
        ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
    else
        WriteText(item, "GlowdexJournal 2\n");
    EXPECT_EQ(CheckUninstallHome(canonical, true), GetParam().found);

    // The uninstaller, once it holds the lock.
    RemoveStagedLeftovers(canonical);
    EXPECT_EQ(Exists(item), GetParam().found != HomeState::Usable);

    // The installer, on the same home with a leftover again.
    if (GetParam().found == HomeState::Usable) {
        WriteText(item, "MZ");
        bool renewed = true;
        ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
        EXPECT_EQ(home, canonical);
        EXPECT_FALSE(renewed);
        EXPECT_FALSE(Exists(item));
        EXPECT_EQ(ReadText(canonical + L"\\" + kJournalFileName), "GlowdexJournal 1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoverTest,
    ::testing::Values(LeftoverCase{"Staged", L"gdx0a1b2c3d.tmp", false, HomeState::Usable},
                      LeftoverCase{"StagedUpperCase", L"GDX0A1B2C3D.TMP", false, HomeState::Usable},
                      LeftoverCase{"StagedFolder", L"gdx0a1b2c3d.tmp", true, HomeState::StrangeContent},
                      LeftoverCase{"NotHex", L"gdx0a1b2c3g.tmp", false, HomeState::StrangeContent},
                      LeftoverCase{"TooLong", L"gdx0a1b2c3d4.tmp", false, HomeState::StrangeContent},
                      LeftoverCase{"OtherExtension", L"gdx0a1b2c3d.dll", false, HomeState::StrangeContent}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

TEST_F(UninstallHomeTest, AnInstallationCancelsWhatARestartWouldRemoveFromTheHome) {
    LeaveAsInstalled();
    const std::wstring other = work.File(L"other.tmp");
    WriteText(other, "x");
    ASSERT_TRUE(MoveFileExW((home + L"\\" + kUninstallerFileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    bool renewed = true;
    ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);

    RegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            key.put()),
              ERROR_SUCCESS);
    std::wstring data(32768, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    ASSERT_EQ(RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&data[0]), &size),
              ERROR_SUCCESS);
    data.resize(size / sizeof(wchar_t));
    EXPECT_EQ(data.find(home), std::wstring::npos);
    EXPECT_NE(data.find(other), std::wstring::npos) << "another program's restart-time delete stays";
}

// A home a run made and left unnamed (it stopped before the entry named it) is taken up by the next
// run of either program, never orphaned beside another one made anew.
class OtherHomeTest : public UninstallHomeTest {
protected:
    void LeaveOther(const std::wstring& folder, const std::string& journal) {
        CreateDirectoryW(folder.c_str(), nullptr);
        WriteText(folder + L"\\" + kJournalFileName, journal);
        WriteText(folder + L"\\" + kUninstallerFileName, "MZ");
    }
    static size_t Count(const std::wstring& folder, const std::string& path) {
        const JournalContents journal = ReadJournalFile(folder);
        return static_cast<size_t>(std::count_if(journal.records.begin(), journal.records.end(),
                                                 [&](const JournalRecord& record) { return record.path == path; }));
    }
    const std::string theirs =
        FormatJournal({{JournalKind::Language, "1"}, {JournalKind::File, "C:\\Glowdex\\a.dll", "", 3}});
    const std::string kFile = "C:\\Glowdex\\a.dll";
};

TEST_F(OtherHomeTest, IsTheHomeWhenTheEntryNamesNone) {
    const std::wstring other = canonical + L"-0badf00d";
    LeaveOther(other, theirs);
    bool renewed = false;
    ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
    EXPECT_EQ(home, other) << "no third home beside it";
    EXPECT_TRUE(renewed);
    EXPECT_EQ(Count(home, kFile), 1u);
    EXPECT_FALSE(Exists(canonical));
}

TEST_F(OtherHomeTest, IsMergedIntoTheNamedHomeOnceAndGoes) {
    LeaveAsInstalled();
    const std::wstring other = canonical + L"-0badf00d";
    LeaveOther(other, theirs);
    bool renewed = true;
    ASSERT_EQ(PrepareUninstallHome(canonical, home, renewed), 0u);
    EXPECT_EQ(home, canonical);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(Count(home, kFile), 1u);
    EXPECT_EQ(Count(home, "1"), 1u) << "one language record";
    EXPECT_FALSE(Exists(other));

    // A take-up cut short after the merge leaves the records in both: taken up again, not doubled.
    LeaveOther(other, theirs);
    EXPECT_EQ(TakeUpOtherHomes(canonical, home), 0u);
    EXPECT_EQ(Count(home, kFile), 1u);
    EXPECT_FALSE(Exists(other));
}

TEST_F(OtherHomeTest, OneWithUnreadableLinesIsLeftWhole) {
    LeaveAsInstalled();
    const std::wstring other = canonical + L"-0badf00d";
    LeaveOther(other, theirs + "damaged line\n");
    EXPECT_EQ(TakeUpOtherHomes(canonical, home), 0u);
    EXPECT_TRUE(Exists(other + L"\\" + kJournalFileName));
    EXPECT_EQ(Count(home, kFile), 0u);
}

} // namespace
