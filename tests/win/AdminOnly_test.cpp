// What an admin-only folder must carry once made, and the refusal of one that does not. Wine keeps
// no owners or lists, so what is read back comes from descriptors the test builds.
#include "platform/AdminOnly.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AutoWin.h"
#include "product/UninstallHome.h"
#include "tests/win/support/TempFolder.h"

namespace {

const wchar_t kHomeSddlTail[] = L"(A;OICI;0x1200a9;;;BU)";

struct MadeCase {
    const char* name;
    std::wstring sddl;
    DWORD expected;
};

class MadeDescriptorTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeDescriptorTest, OnlyTheOwnerAndListSetAtCreationPass) {
    LocalMemory descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().sddl.c_str(), SDDL_REVISION_1,
                                                                     descriptor.put<void>(), nullptr));
    EXPECT_EQ(CheckMadeAdminOnlyDescriptor(descriptor.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, MadeDescriptorTest,
    ::testing::Values(
        MadeCase{"TheAdminOnlyOne", kAdminOnlySddl, ERROR_SUCCESS},
        MadeCase{"TheHomesWithReadingForUsers", std::wstring(kAdminOnlySddl) + kHomeSddlTail, ERROR_SUCCESS},
        // The list alone, as before owners were set: the maker's default owner shows through.
        MadeCase{"NoOwnerSet", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_OWNER},
        // "Object creator" as the default owner: the administrator's own account.
        MadeCase{"OwnedByTheCreatorsAccount", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                 ERROR_INVALID_OWNER},
        MadeCase{"OwnedBySystem", L"O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_OWNER},
        // The parent's entries would flow in: under Windows\Temp, users may create there.
        MadeCase{"NotProtected", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_ACL},
        MadeCase{"UsersMayModify", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)", ERROR_INVALID_ACL},
        MadeCase{"AdministratorsLeftOut", L"O:BAD:P(A;OICI;FA;;;SY)", ERROR_INVALID_ACL},
        MadeCase{"AdministratorsOnlyInherited", L"O:BAD:P(A;OICIIO;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_ACL}),
    [](const ::testing::TestParamInfo<MadeCase>& info) { return std::string(info.param.name); });

TEST(MadeDescriptor, NoDescriptorOrANullListIsRefused) {
    EXPECT_EQ(CheckMadeAdminOnlyDescriptor(nullptr), static_cast<DWORD>(ERROR_INVALID_OWNER));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    LocalMemory administrators;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", administrators.put<void>()));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators.get(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    EXPECT_EQ(CheckMadeAdminOnlyDescriptor(&descriptor), static_cast<DWORD>(ERROR_INVALID_ACL));
}

// What the hook hands back as the made folder's descriptor, and the final path of the handle it
// was asked about.
LocalMemory g_readBack;
std::wstring g_askedAbout;

PSECURITY_DESCRIPTOR ReadBack(HANDLE object) {
    wchar_t path[MAX_PATH] = L"";
    DWORD length = GetFinalPathNameByHandleW(object, path, MAX_PATH, FILE_NAME_NORMALIZED);
    g_askedAbout = length > 0 && length < MAX_PATH ? path : L"";
    return g_readBack.get();
}

// Every folder named prefix-* where admin-only folders are made.
std::vector<std::wstring> FoldersNamed(const std::wstring& prefix) {
    std::vector<std::wstring> found;
    wchar_t windows[MAX_PATH] = L"", common[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    for (const std::wstring& base : {std::wstring(windows) + L"\\Temp", std::wstring(common)}) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((base + L"\\" + prefix + L"-*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
            found.push_back(base + L"\\" + entry.cFileName);
        while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    return found;
}

class ReadBackTest : public ::testing::Test {
protected:
    void SetUp() override { g_madeDescriptorHook = ReadBack; }
    void TearDown() override {
        g_madeDescriptorHook = nullptr;
        g_readBack.reset();
        for (const std::wstring& folder : FoldersNamed(prefix))
            RemoveDirectoryW(folder.c_str());
    }
    static void Carries(const wchar_t* sddl) {
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, g_readBack.put<void>(),
                                                                         nullptr));
    }
    const std::wstring prefix = L"GlowdexAdminOnlyTest" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(ReadBackTest, AFolderCarryingTheDescriptorIsKept) {
    Carries(kAdminOnlySddl);
    wchar_t folder[MAX_PATH] = L"";
    ASSERT_TRUE(CreateAdminOnlyFolder(prefix.c_str(), folder)) << GetLastError();
    EXPECT_NE(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
    // Read from the handle of the folder just made.
    const std::wstring asked = g_askedAbout.substr(g_askedAbout.rfind(L'\\') + 1);
    EXPECT_EQ(asked, std::wstring(folder).substr(std::wstring(folder).rfind(L'\\') + 1));
}

TEST_F(ReadBackTest, AFolderThatDoesNotIsRefusedAndRemoved) {
    const struct {
        const wchar_t* sddl;
        DWORD error;
    } cases[] = {
        {L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_OWNER},
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", ERROR_INVALID_OWNER},
        {L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIID;0x1301bf;;;AU)", ERROR_INVALID_ACL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "read back as " << std::string(c.sddl, c.sddl + lstrlenW(c.sddl)));
        Carries(c.sddl);
        wchar_t folder[MAX_PATH] = L"";
        EXPECT_FALSE(CreateAdminOnlyFolder(prefix.c_str(), folder));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(FoldersNamed(prefix).empty()) << "the refused folder is left behind";
    }
}

TEST_F(ReadBackTest, AnUninstallHomeThatDoesNotIsRefusedAndRemoved) {
    Carries(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
    const std::wstring canonical = UninstallHomePath() + L" ReadBack " + std::to_wstring(GetCurrentProcessId());
    RemoveTree(canonical);
    std::wstring home;
    bool renewed = false;
    EXPECT_EQ(PrepareUninstallHome(canonical, home, renewed), static_cast<DWORD>(ERROR_INVALID_OWNER));
    EXPECT_TRUE(home.empty());
    EXPECT_EQ(GetFileAttributesW(canonical.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveTree(canonical);
}

// Wine reports a list of its own making whatever was set, so the product reads nothing back there;
// the folders it makes are still made.
TEST(AdminOnlyFolder, IsMadeWhereTheSystemKeepsNoOwners) {
    if (SecurityIsKept())
        GTEST_SKIP() << "this system keeps owners and lists";
    wchar_t folder[MAX_PATH] = L"";
    ASSERT_TRUE(CreateAdminOnlyFolder(L"GlowdexAdminOnlyWine", folder)) << GetLastError();
    EXPECT_EQ(CheckMadeAdminOnlyFolder(folder), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(RemoveDirectoryW(folder));
}

// The folder an installation goes to. Outside Program Files each folder made carries Program
// Files' protections, read back from the folder where the system keeps lists; an existing one
// that others could change gets them instead, and the run says so. What an existing folder is
// read as comes from a hook, since Wine keeps no lists.
const wchar_t kMadeUnderDriveRoot[] = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                                      L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";

struct ExistingCase {
    const char* name;
    const wchar_t* readAs;
    bool reset;
};

class ExistingInstallFolderTest : public ::testing::TestWithParam<ExistingCase> {
protected:
    void SetUp() override { g_existingDescriptorHook = ReadBack; }
    void TearDown() override {
        g_existingDescriptorHook = nullptr;
        g_readBack.reset();
    }
    TempFolder work;
};

TEST_P(ExistingInstallFolderTest, OneOthersCouldChangeIsResetNeverTakenAsItIs) {
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().readAs, SDDL_REVISION_1,
                                                                     g_readBack.put<void>(), nullptr));
    const std::wstring folder = work.Path() + L"\\Glowdex";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    bool reset = !GetParam().reset;
    ASSERT_EQ(PrepareInstallFolder(folder, reset), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(reset, GetParam().reset);
    // Asked about the folder itself, through its handle.
    EXPECT_EQ(g_askedAbout.substr(g_askedAbout.rfind(L'\\') + 1), L"Glowdex");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ExistingInstallFolderTest,
    ::testing::Values(ExistingCase{"AsTheInstallerMakesIt", kInstallFolderSddl, false},
                      ExistingCase{"MadeUnderTheDriveRoot", kMadeUnderDriveRoot, true},
                      ExistingCase{"MadeByAUser", L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", true},
                      ExistingCase{"NoList", L"O:BAD:NO_ACCESS_CONTROL", true}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

// Program Files' own list already protects what is made in it: a folder there is neither given
// a list nor reset.
TEST(InstallFolder, InProgramFilesItKeepsWhatItInherits) {
    wchar_t programFiles[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), S_OK);
    const std::wstring folder =
        std::wstring(programFiles) + L"\\GlowdexInstallFolderTest" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kMadeUnderDriveRoot, SDDL_REVISION_1,
                                                                     g_readBack.put<void>(), nullptr));
    g_existingDescriptorHook = ReadBack;
    bool reset = true;
    EXPECT_EQ(PrepareInstallFolder(folder, reset), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(reset);
    g_existingDescriptorHook = nullptr;
    g_readBack.reset();
    RemoveTree(folder);
}

// Each folder made on the way carries the list; read back where the system keeps it.
TEST(InstallFolder, FoldersMadeOutsideProgramFilesCarryItsProtections) {
    TempFolder work;
    const std::wstring tools = work.Path() + L"\\Tools", folder = tools + L"\\Glowdex";
    bool reset = true;
    ASSERT_EQ(PrepareInstallFolder(folder, reset), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(reset);
    for (const std::wstring& made : {tools, folder}) {
        SCOPED_TRACE(testing::Message() << "folder " << std::string(made.begin(), made.end()));
        UniqueHandle handle(CreateFileW(made.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
        ASSERT_TRUE(handle.valid()) << GetLastError();
        LocalMemory descriptor;
        ASSERT_EQ(GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr, descriptor.put<void>()),
                  static_cast<DWORD>(ERROR_SUCCESS));
        if (!SecurityIsKept())
            continue; // Wine shows a list of its own making
        EXPECT_EQ(CheckMadeAdminOnlyDescriptor(descriptor.get()), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

} // namespace
