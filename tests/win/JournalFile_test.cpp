// The journal on a real file and the protected folder on the Wine drive: appending across runs,
// refusals, one readable line per record, and the folder's owner and access list.
#include "platform/JournalFile.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/AutoWin.h"
#include "tests/win/support/TempFolder.h"

namespace {

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(JournalFileTest, AppendsAcrossOpensAndEachRecordIsALine) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    {
        TJournal journal;
        ASSERT_TRUE(journal.Open(path.c_str()));
        EXPECT_FALSE(journal.Open(path.c_str())) << "already open";
        EXPECT_TRUE(journal.Record(JournalKind::Language, L"1"));
        EXPECT_TRUE(journal.Record(JournalKind::BaseFolder, L"C:\\Program Files\\Glowdex"));
        EXPECT_TRUE(journal.Record(JournalKind::File, L"C:\\Program Files\\Glowdex\\Скины.dat", nullptr, 4096));
        // Every record is on the disk as soon as Record returns, not when the journal closes.
        JournalContents meanwhile = ReadJournal(ReadAll(path));
        EXPECT_EQ(meanwhile.records.size(), 3u);
    }
    {
        TJournal second;
        ASSERT_TRUE(second.Open(path.c_str()));
        EXPECT_TRUE(second.Record(JournalKind::RegistryValue, L"SOFTWARE\\Nimbrel", L"odd\tname\n"));
        second.Close();
        EXPECT_FALSE(second.IsOpen());
        EXPECT_FALSE(second.Record(JournalKind::File, L"C:\\x")) << "closed";
    }
    std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.find("GlowdexJournal 1\n"), 0u);
    EXPECT_EQ(bytes.find("GlowdexJournal", 1), std::string::npos) << "one header for both runs";
    JournalContents read = ReadJournal(bytes);
    ASSERT_EQ(read.status, JournalStatus::Ok);
    EXPECT_EQ(read.SkippedCount(), 0u);
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[2].path, "C:\\Program Files\\Glowdex\\\xD0\xA1\xD0\xBA\xD0\xB8\xD0\xBD\xD1\x8B.dat");
    EXPECT_EQ(read.records[2].size, 4096u);
    EXPECT_EQ(read.records[3].name, "odd\tname\n");
}

TEST(JournalFileTest, RefusesFilesThatAreNotAJournalOfThisVersion) {
    const char* const contents[] = {"GlowdexJournal 2\n", "GlowdexJournal 2", "Not a journal\r\n", "MZ\x90"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        TempFolder temp;
        const std::wstring path = temp.File(L"glowdex.journal");
        WriteAll(path, content);
        TJournal journal;
        EXPECT_FALSE(journal.Open(path.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_FALSE(journal.IsOpen());
        EXPECT_EQ(ReadAll(path), content) << "left as it was";
    }
}

TEST(JournalFileTest, ALineLeftWithoutItsEndDoesNotSwallowTheNextRecord) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    std::string cut = FormatJournalRecord({JournalKind::File, "C:\\Program Files\\Glowdex\\a.dll", "", 1});
    cut.resize(cut.size() / 2);
    WriteAll(path, FormatJournalHeader() + cut);
    TJournal journal;
    ASSERT_TRUE(journal.Open(path.c_str()));
    EXPECT_TRUE(journal.Record(JournalKind::File, L"C:\\Program Files\\Glowdex\\b.dll", nullptr, 2));
    journal.Close();
    JournalContents read = ReadJournal(ReadAll(path));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].path, "C:\\Program Files\\Glowdex\\b.dll");
    ASSERT_EQ(read.SkippedCount(), 1u);
    EXPECT_EQ(read.skipped[0].line, 2u);
}

TEST(JournalFileTest, TextThatIsNotUtf16WritesNothing) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    TJournal journal;
    ASSERT_TRUE(journal.Open(path.c_str()));
    const wchar_t loneSurrogate[] = {L'C', L':', L'\\', 0xD800, 0};
    EXPECT_FALSE(journal.Record(JournalKind::File, loneSurrogate));
    journal.Close();
    EXPECT_EQ(ReadAll(path), FormatJournalHeader());
}

// --- The protected folder ---

std::wstring DaclText(const std::wstring& folder) {
    std::wstring name = folder;
    PACL dacl = nullptr;
    LocalMemory descriptor;
    if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              descriptor.put<void>()) != ERROR_SUCCESS)
        return L"(unreadable)";
    LocalMemory text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, text.put<wchar_t>(), nullptr))
        return L"(unconvertible)";
    return static_cast<const wchar_t*>(text.get());
}

std::wstring OwnerText(const std::wstring& folder) {
    std::wstring name = folder;
    PSID owner = nullptr;
    LocalMemory descriptor;
    if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              descriptor.put<void>()) != ERROR_SUCCESS || !owner)
        return L"(unreadable)";
    LocalMemory text;
    if (!ConvertSidToStringSidW(owner, text.put<wchar_t>()))
        return L"(unconvertible)";
    return static_cast<const wchar_t*>(text.get());
}

bool CreateFolderWith(const std::wstring& folder, const wchar_t* sddl) {
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.put<void>(), nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes))
        return false;
    // Wine takes no descriptor at a folder's creation; by name it does.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
    GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
    std::wstring name = folder;
    SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                          nullptr, dacl, nullptr);
    return true;
}

const wchar_t kAdministrators[] = L"S-1-5-32-544";
const wchar_t kSystem[] = L"S-1-5-18";

// Whether this file system keeps the owner and access list a program sets; Wine's drives derive
// both from the Unix owner and permission bits, so the owner is always the Wine user.
bool KeepsOwners() {
    TempFolder temp;
    const std::wstring folder = temp.File(L"probe");
    return CreateFolderWith(folder, L"O:BAD:(A;OICI;FA;;;BA)") && OwnerText(folder) == kAdministrators;
}
const char kNoOwners[] = "this file system keeps no owner or access list of its own (Wine derives them from Unix "
                         "permissions), so there is no Administrators-owned folder to find";

TEST(ProtectedFolderTest, ANewFolderGetsTheProtectedListAndAdministratorsAsOwner) {
    TempFolder temp;
    const std::wstring folder = temp.File(L"Glowdex");
    ASSERT_TRUE(OpenProtectedFolder(folder.c_str())) << GetLastError();
    if (!KeepsOwners())
        GTEST_SKIP() << kNoOwners;
    EXPECT_EQ(DaclText(folder), kUninstallFolderSddl);
    EXPECT_EQ(OwnerText(folder), kAdministrators);
}

TEST(ProtectedFolderTest, AnExistingFolderOfAdministratorsIsUsedAndLockedAgain) {
    if (!KeepsOwners())
        GTEST_SKIP() << kNoOwners;
    TempFolder temp;
    const std::wstring folder = temp.File(L"Glowdex");
    // As a careless earlier version might have left it: everybody may write.
    ASSERT_TRUE(CreateFolderWith(folder, L"O:BAD:(A;OICI;FA;;;WD)"));
    ASSERT_TRUE(OpenProtectedFolder(folder.c_str())) << GetLastError();
    EXPECT_EQ(DaclText(folder), kUninstallFolderSddl);
}

// The folder an unprivileged user made before the installer ran. Where the file system keeps owners
// it is owned by Users; on Wine's drives by the Wine user, which is not Administrators either.
TEST(ProtectedFolderTest, AFolderSomeoneElseOwnsIsRefused) {
    TempFolder temp;
    const std::wstring folder = temp.File(L"Glowdex");
    ASSERT_TRUE(CreateFolderWith(folder, L"O:BUD:(A;OICI;FA;;;WD)"));
    const std::wstring owner = OwnerText(folder);
    if (owner == kAdministrators || owner == kSystem)
        GTEST_SKIP() << "the folder could not be given an owner other than Administrators or SYSTEM";
    const std::wstring dacl = DaclText(folder);
    EXPECT_FALSE(OpenProtectedFolder(folder.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OWNER));
    EXPECT_EQ(DaclText(folder), dacl) << "its access list left alone";
}

TEST(ProtectedFolderTest, AFileInThePlaceOfTheFolderIsRefused) {
    TempFolder temp;
    const std::wstring path = temp.File(L"Glowdex");
    WriteAll(path, "planted");
    EXPECT_FALSE(OpenProtectedFolder(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(ProtectedFolderTest, TheUninstallFolderIsGlowdexInProgramData) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(OpenUninstallFolder(folder)) << GetLastError();
    std::wstring path = folder;
    const std::wstring tail = L"\\ProgramData\\Glowdex";
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(lstrcmpiW(path.c_str() + path.size() - tail.size(), tail.c_str()), 0);
    EXPECT_NE(GetFileAttributesW(folder) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    RemoveDirectoryW(folder);
}

} // namespace
