// The version information that Explorer's Properties and the elevation prompt show, read back from
// the built files as Windows reads it, and the installer manifest's version, which must agree.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "VersionInfoExpected.h"

namespace {

// The file's VERSIONINFO as GetFileVersionInfoW gives it.
class VersionInfo {
public:
    // Asks for the size first, then reads that many bytes. Either failure leaves block_ empty,
    // which Loaded reports as false.
    explicit VersionInfo(const wchar_t* path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        if (size == 0)
            return;
        block_.resize(size);
        // The block already has its full size here, so without the clear Loaded would take a
        // failed read for a good one.
        if (!GetFileVersionInfoW(path, 0, size, block_.data()))
            block_.clear();
    }

    bool Loaded() const { return !block_.empty(); }

    // A value of the string table the first translation names, as Explorer looks it up.
    std::wstring String(const wchar_t* name) const {
        // One entry of the translation array, language word before code page word. Only the first
        // entry is read, so the length check asks for at least one.
        struct Translation {
            WORD language, codePage;
        };
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &data, &length) ||
            length < sizeof(Translation))
            return L"<no translation>";
        const auto* translation = static_cast<const Translation*>(data);
        wchar_t query[128];
        // Each number becomes four hex digits with leading zeros, as the table's key is spelled:
        // language 0x0409 and code page 0x04B0 give \StringFileInfo\040904b0\FileDescription. The
        // fixed part takes 25 characters, so the buffer holds names of up to 102.
        wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage, name);
        if (!VerQueryValueW(block_.data(), query, &data, &length) || length == 0)
            return L"<missing>";
        // Copies the text up to its terminator, so the result does not depend on block_, where
        // data points.
        return static_cast<const wchar_t*>(data);
    }

    // The pointer leads into block_, so it is good only while this object lives; null means there
    // is no root block of full size.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), L"\\", &data, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(data);
    }

private:
    std::vector<unsigned char> block_;
};

struct VersionedFile {
    const char* name;
    const wchar_t* path;
    const wchar_t* description;
    const wchar_t* originalFilename;
};

const VersionedFile kFiles[] = {
    {"installer", L"Z:" GLOWDEX_SETUP_EXE, L"Glowdex installer", L"glowdex-setup.exe"},
    {"program", L"Z:" GLOWDEX_STANDIN_EXE, L"Glowdex", L"Glowdex.exe"},
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of the
// struct's raw bytes.
void PrintTo(const VersionedFile& file, std::ostream* out) {
    *out << file.name;
}

class VersionInfoTest : public ::testing::TestWithParam<VersionedFile> {};

TEST_P(VersionInfoTest, CarriesNameVendorAndVersion) {
    const VersionedFile& file = GetParam();
    VersionInfo info(file.path);
    // Stops here on failure, since the queries below need a filled block.
    ASSERT_TRUE(info.Loaded()) << "no version information, error " << GetLastError();

    EXPECT_EQ(info.String(L"FileDescription"), file.description);
    EXPECT_EQ(info.String(L"OriginalFilename"), file.originalFilename);
    EXPECT_EQ(info.String(L"ProductName"), L"Glowdex");
    EXPECT_EQ(info.String(L"CompanyName"), GLOWDEX_VERSIONINFO_COMPANYNAME);
    EXPECT_EQ(info.String(L"LegalCopyright"), GLOWDEX_VERSIONINFO_LEGALCOPYRIGHT);
    EXPECT_EQ(info.String(L"FileVersion"), GLOWDEX_VERSIONINFO_FILEVERSION);
    EXPECT_EQ(info.String(L"ProductVersion"), GLOWDEX_VERSIONINFO_FILEVERSION);

    // The numbers Windows compares versions by say the same as the texts.
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const WORD numbers[4] = {GLOWDEX_VERSIONINFO_NUMBERS};
    // MAKELONG takes the low word first, hence the swapped indexes: numbers 1, 2, 3, 4 give
    // 0x00010002 here and 0x00030004 in the LS half.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(numbers[1], numbers[0])));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(numbers[3], numbers[2])));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The lambda makes the test names end in /installer and /program instead of an index, so names in
// kFiles must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(BuiltFiles, VersionInfoTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<VersionedFile>& info) { return info.param.name; });

// Side-by-side assembly version and file version come from one setting.
TEST(InstallerManifest, AssemblyVersionIsTheFileVersion) {
    // Mapped as data, the installer's resources can be read without running its code.
    HMODULE file = LoadLibraryExW(L"Z:" GLOWDEX_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr) << "error " << GetLastError();
    HRSRC info = FindResourceW(file, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(info, nullptr);
    // Resource bytes carry no terminator, so the length is passed explicitly. The copy must come
    // before FreeLibrary, which ends the mapping.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(file, info))),
                               SizeofResource(file, info));
    FreeLibrary(file);

    const std::wstring wide = GLOWDEX_VERSIONINFO_FILEVERSION;
    const std::string expected = "name=\"Glowdex.Setup\" version=\"" + std::string(wide.begin(), wide.end()) + "\"";
    EXPECT_NE(manifest.find(expected), std::string::npos) << manifest.substr(0, 400);
}

} // namespace
