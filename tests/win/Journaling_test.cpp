// The Programs and Features entry as an installation run writes it: whole, or not at all.
#include "engine/Journaling.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/AutoWin.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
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
// value write of the run fails, and what it began must not stay as half an entry.
TEST(ProgramsEntryTest, AFailedWriteLeavesNoKey) {
    TRegistry registry;
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
    ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, kEntryKey));
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kEntryKey, L"DisplayName", L"Glowdex"));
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
    EXPECT_FALSE(RegisterUninstaller(GetModuleHandleW(nullptr), registry, report, home.Path().c_str(),
                                     L"C:\\Program Files\\Glowdex"));
    EXPECT_FALSE(registry.KeyExists(HKEY_LOCAL_MACHINE, kEntryKey)) << "half an entry stayed";

    SetEntrySecurity(L"D:(A;;KA;;;WD)");
    registry.DeleteKey(HKEY_LOCAL_MACHINE, kEntryKey);
}

} // namespace
