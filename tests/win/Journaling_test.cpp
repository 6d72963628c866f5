// The Programs and Features entry as an installation run writes it against the real registry: an
// earlier complete entry stays when the run cannot write its own (the order of the writes, with a
// refusal at each one, is tests/unit/ProgramsEntry_test.cpp's).
#include "engine/Journaling.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/AutoWin.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "tests/win/support/TempFolder.h"

namespace {

const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdex";

bool SetEntrySecurity(const wchar_t* sddl) {
    LocalMemory descriptor;
    RegKey key;
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.put<void>(),
                                                                nullptr) &&
           RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, WRITE_DAC, key.put()) == ERROR_SUCCESS &&
           RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.get()) == ERROR_SUCCESS;
}

// An entry key whose list refuses writing values, as a policy or a broken registry might: every
// value write of the run fails, and the earlier installation's entry must stay as it was.
TEST(ProgramsEntryTest, ARefusedWriteKeepsTheEarlierEntry) {
    TRegistry registry;
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
    ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, kEntryKey));
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kEntryKey, L"DisplayName", L"Glowdex"));
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kEntryKey, L"UninstallString", L"\"C:\\Earlier\\u.exe\""));
    ASSERT_TRUE(SetEntrySecurity(L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)")); // 0x2: KEY_SET_VALUE
    RegKey probe;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_SET_VALUE, probe.put()) == ERROR_SUCCESS) {
        SetEntrySecurity(L"D:(A;;KA;;;WD)");
        registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
        GTEST_SKIP() << "this Wine does not enforce registry key security descriptors";
    }

    TempFolder home;
    TLogFile log;
    HWND noPage = nullptr;
    TReportChannel report(log, noPage);
    EXPECT_FALSE(RegisterUninstaller(report, home.Path().c_str(), L"C:\\Program Files\\Glowdex"));
    EXPECT_TRUE(registry.ValueExists(HKEY_LOCAL_MACHINE, kEntryKey, L"DisplayName")) << "the earlier entry went";
    EXPECT_TRUE(registry.ValueExists(HKEY_LOCAL_MACHINE, kEntryKey, L"UninstallString"));

    SetEntrySecurity(L"D:(A;;KA;;;WD)");
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
}

// Written whole where there was none, DisplayName among the values.
TEST(ProgramsEntryTest, AFirstEntryIsWrittenWhole) {
    TRegistry registry;
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
    TempFolder home;
    TLogFile log;
    HWND noPage = nullptr;
    TReportChannel report(log, noPage);
    EXPECT_TRUE(RegisterUninstaller(report, home.Path().c_str(), L"C:\\Program Files\\Glowdex"));
    for (const wchar_t* name : {L"DisplayName", L"UninstallString", L"DisplayIcon", L"NoModify", L"NoRepair"})
        EXPECT_TRUE(registry.ValueExists(HKEY_LOCAL_MACHINE, kEntryKey, name)) << Narrow(name);
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
}

// The home lets users read the uninstaller, and one who holds it open without sharing its deletion
// keeps it from being replaced: a reinstall of the same build has nothing to write, and goes on.
TEST(PlaceUninstallerTest, AHeldUninstallerOfTheSameBuildStopsNothing) {
    TempFolder home;
    HMODULE self = GetModuleHandleW(nullptr);
    const std::wstring path = home.File(kUninstallerFileName);
    { std::ofstream(path.c_str(), std::ios::binary) << "MZ of another build"; }
    ASSERT_EQ(PlaceUninstaller(self, home.Path().c_str()), 0u) << "another build's is replaced";
    UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    char start[2] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(held.get(), start, sizeof start, &read, nullptr));
    EXPECT_EQ(std::string(start, read), "MZ");
    LARGE_INTEGER size = {};
    ASSERT_TRUE(GetFileSizeEx(held.get(), &size));
    EXPECT_GT(size.QuadPart, 1000) << "the build's uninstaller, not the other one";
    EXPECT_EQ(PlaceUninstaller(self, home.Path().c_str()), 0u);
}

} // namespace
