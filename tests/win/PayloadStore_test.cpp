// The payload store against this executable's own RCDATA resources and real files on the Wine drive.
#include "engine/PayloadStore.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ScriptFormat.h"
#include "platform/AutoWin.h"
#include "tests/win/PayloadStore_test_ids.h"

namespace {

// Writes payloads embedded in the running test executable to a temporary folder, reads them back
// through the plain file API and compares them byte for byte with what went in. PayloadFolder
// gives its tests an empty folder before the body and removes it afterwards, so tests share no
// files. The parameterised suites send damaged, absent or empty resources through the same calls
// and check what is left on disk or in the caller's variables. The remaining tests parse scripts
// from resources and convert their text to wide characters, where the buffer size and the ANSI
// code page matter.
HMODULE Self() {
    return GetModuleHandleW(nullptr);
}

// Both texts must equal the bytes of PAYLOAD_SHORT and PAYLOAD_LONG exactly, line ends included.
// The PayloadCheck suite also relies on kShort being 5 bytes long.
const char kShort[] = "short";
const char kLong[] = "This payload is longer than the short one, so writing the short one over it\r\n"
                     "shows whether the old file is replaced or merely overwritten from the start.\r\n";

// Whole file contents, or "<missing>" when it cannot be opened.
std::string ReadWholeFile(const std::wstring& path) {
    // OPEN_EXISTING keeps the check from creating the file it looks for.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return "<missing>";
    std::string contents;
    char chunk[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to end the loop.
    // A 700 KB file takes 175 full chunks and then one empty read.
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        contents.append(chunk, read);
    return contents;
}

void WriteWholeFile(const std::wstring& path, const std::string& contents) {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A failed assertion marks the test as failed but returns from this helper only; the calling
    // test goes on.
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
}

// Deletes a folder of plain files, the only kind these tests make.
void RemoveFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A missing folder skips the loop, which lets SetUp call this before the folder exists.
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileW has already delivered the first entry, so it is handled before
        // FindNextFileW is asked for another. The directory check passes over "." and "..".
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                const std::wstring path = folder + L"\\" + found.cFileName;
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search keeps the folder open and must end before the folder is removed.
        FindClose(search);
    }
    // Works on an empty folder only. A test that makes a subfolder has to remove it itself before
    // TearDown runs.
    RemoveDirectoryW(folder.c_str());
}

// A fresh, empty folder in the temporary folder for each test.
class PayloadFolder : public testing::Test {
protected:
    // The process id keeps test programs running at the same time apart. Within one process the
    // tests run one after another and reuse the same name. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // GetTempPathW returns a path ending in a backslash, so the name is appended directly.
        folder_ = std::wstring(temp) + L"glowdex-payload-" + std::to_wstring(GetCurrentProcessId());
        // An earlier process with the same id may have left its folder behind, and
        // CreateDirectoryW would fail on it.
        RemoveFolder(folder_);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }
    void TearDown() override { RemoveFolder(folder_); }

    std::wstring At(const wchar_t* name) const { return folder_ + L"\\" + name; }

    std::wstring folder_; // without a trailing backslash
};

using ExtractResourceTest = PayloadFolder;

TEST_F(ExtractResourceTest, FolderWithOrWithoutBackslashNamesTheSameFile) {
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_SHORT, folder_.c_str(), L"plain.bin"));
    EXPECT_EQ(ReadWholeFile(At(L"plain.bin")), kShort);

    // A different payload goes to the same name, so finding kLong afterwards proves that both
    // spellings of the folder reached one file.
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_LONG, (folder_ + L"\\").c_str(), L"plain.bin"));
    EXPECT_EQ(ReadWholeFile(At(L"plain.bin")), kLong);
}

TEST_F(ExtractResourceTest, ShorterPayloadReplacesLongerFileCompletely) {
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_LONG, folder_.c_str(), L"tool.exe"));
    ASSERT_EQ(ReadWholeFile(At(L"tool.exe")), kLong);

    // Writing over the start alone would leave "short" followed by the rest of the long text,
    // which the comparison would catch.
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_SHORT, folder_.c_str(), L"tool.exe"));
    EXPECT_EQ(ReadWholeFile(At(L"tool.exe")), kShort);
}

TEST_F(ExtractResourceTest, MissingFolderFailsAndIsNotCreated) {
    const std::wstring absent = folder_ + L"\\absent";
    EXPECT_FALSE(ExtractResource(Self(), PAYLOAD_SHORT, absent.c_str(), L"tool.exe"));
    EXPECT_EQ(GetFileAttributesW(absent.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ExtractResourceTest, FileHeldOpenWithoutDeleteSharingIsNotReplaced) {
    WriteWholeFile(At(L"busy.dll"), "old");
    {
        // The holder allows others to read and write but not to delete, so the name cannot be
        // deleted or renamed over while it is open. The inner block ends the hold before the
        // contents are read back.
        UniqueHandle holder(CreateFileW(At(L"busy.dll").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        EXPECT_FALSE(ExtractResource(Self(), PAYLOAD_SHORT, folder_.c_str(), L"busy.dll"));
    }
    EXPECT_EQ(ReadWholeFile(At(L"busy.dll")), "old");
}

TEST_F(ExtractResourceTest, LongestPathThatFitsIsWritten) {
    // folder + backslash + name = 259 characters, the most a 260-unit buffer holds.
    const size_t nameLength = 259 - folder_.size() - 1;
    // With a folder of 40 characters the name gets 218, since 40 + 1 + 218 = 259. A folder shorter
    // than 3 characters would need a name above the 255 a file system component may have.
    ASSERT_LE(nameLength, 255u) << "temporary folder too short for a single file name component";
    const std::wstring name(nameLength, L'n');
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_SHORT, folder_.c_str(), name.c_str()));
    EXPECT_EQ(ReadWholeFile(At(name.c_str())), kShort);
}

TEST_F(ExtractResourceTest, FolderTooLongForAStagingNameIsWrittenInPlace) {
    // 247 characters leave no room for the 13 of a staging name, but a short file name still fits.
    const std::wstring longFolder = folder_ + L"\\" + std::wstring(247 - folder_.size() - 1, L'f');
    // 247 + 13 is 260, one more than fits, while 247 + 1 + 8 for "tool.exe" is 256. The length has
    // to stay in this range for the test to reach the in-place write.
    ASSERT_EQ(longFolder.size(), 247u);
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    // The old file makes the in-place write replace something instead of just creating a file.
    WriteWholeFile(longFolder + L"\\tool.exe", "old");
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_SHORT, longFolder.c_str(), L"tool.exe"));
    EXPECT_EQ(ReadWholeFile(longFolder + L"\\tool.exe"), kShort);
    // The fixture's clean-up does not descend into subfolders, so this one goes here.
    RemoveFolder(longFolder);
}

TEST_F(ExtractResourceTest, PathOneTooLongFailsBeforeTouchingTheDisk) {
    // One character more than in the longest-path test: folder, backslash and name add up to 260,
    // and the terminator no longer fits.
    const std::wstring name(259 - folder_.size(), L'n');
    EXPECT_FALSE(ExtractResource(Self(), PAYLOAD_SHORT, folder_.c_str(), name.c_str()));
    EXPECT_EQ(GetFileAttributesW(At(name.c_str()).c_str()), INVALID_FILE_ATTRIBUTES);

    // A 259-character folder leaves no room for the backslash that would be appended to it.
    const std::wstring fullFolder = folder_ + L"\\" + std::wstring(259 - folder_.size() - 1, L'f');
    ASSERT_EQ(fullFolder.size(), 259u);
    // The folder is not created, because the length alone must make the call fail. Even a
    // one-letter name cannot help once the folder fills all 259 characters.
    EXPECT_FALSE(ExtractResource(Self(), PAYLOAD_SHORT, fullFolder.c_str(), L"x"));
}

TEST_F(ExtractResourceTest, PackedPayloadIsWrittenDecoded) {
    const std::string source = ReadWholeFile(GLOWDEX_PACKED_SOURCE);
    // Also catches a source that could not be opened, since "<missing>" is 9 characters long and
    // not 716800.
    ASSERT_EQ(source.size(), 700u * 1024);
    for (UINT id : {PAYLOAD_PACKED, PAYLOAD_BUILT_PACKED}) {
        ASSERT_TRUE(ExtractResource(Self(), id, folder_.c_str(), L"profile.dat")) << id;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 700 KB; the
        // id tells which payload failed.
        EXPECT_TRUE(ReadWholeFile(At(L"profile.dat")) == source) << id;
    }

    // A packed payload that decodes to nothing is a success and leaves an empty file, replacing
    // the 700 KB written before. This differs from PAYLOAD_EMPTY, a resource without any bytes,
    // which the NoPayload suite expects to fail.
    ASSERT_TRUE(ExtractResource(Self(), PAYLOAD_PACKED_EMPTY, folder_.c_str(), L"profile.dat"));
    EXPECT_EQ(ReadWholeFile(At(L"profile.dat")), "");
}

// Names of the files in folder, in the order the file system gives them.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as a folder without files.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The name becomes the last part of the test's name, so it must be unique within the suite and
// made of letters and digits.
struct BadPackedCase {
    const char* name;
    UINT id;
    bool longFolder; // too long for a staging name: written in place
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BadPackedCase& c) {
    return os << c.name;
}

class BadPackedPayload : public PayloadFolder, public testing::WithParamInterface<BadPackedCase> {};

// The decoder has already handed on a good part of the file when it finds the fault: neither that
// part nor a staging file may be left, and a file already there stays as it was (written in place,
// the old file is gone first, as it always was there).
TEST_P(BadPackedPayload, FailsAndLeavesNothingHalfWritten) {
    const bool inPlace = GetParam().longFolder;
    std::wstring folder = folder_;
    if (inPlace) {
        // The same 247-character length as in the in-place test above, which rules out a staging
        // file.
        folder = folder_ + L"\\" + std::wstring(247 - folder_.size() - 1, L'f');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    } else {
        // Only the staged write promises to keep the old file, so this half is skipped for the
        // in-place cases.
        WriteWholeFile(folder + L"\\keep.dat", "old");
        EXPECT_FALSE(ExtractResource(Self(), GetParam().id, folder.c_str(), L"keep.dat"));
        EXPECT_EQ(ReadWholeFile(folder + L"\\keep.dat"), "old");
    }
    EXPECT_FALSE(ExtractResource(Self(), GetParam().id, folder.c_str(), L"new.dat"));
    // Comparing the whole listing, and not just looking for new.dat, also reveals a staging file
    // left under whatever name it had.
    EXPECT_EQ(FilesIn(folder), inPlace ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"keep.dat"});
    if (inPlace)
        RemoveFolder(folder);
}

// The cut and the damaged stream each run through both ways of writing. The payload with the
// damaged signature runs through the staged one.
INSTANTIATE_TEST_SUITE_P(Payloads, BadPackedPayload,
                         testing::Values(BadPackedCase{"CutShort", PAYLOAD_PACKED_CUT, false},
                                         BadPackedCase{"Damaged", PAYLOAD_PACKED_DAMAGED, false},
                                         BadPackedCase{"CutShortInPlace", PAYLOAD_PACKED_CUT, true},
                                         BadPackedCase{"DamagedInPlace", PAYLOAD_PACKED_DAMAGED, true},
                                         BadPackedCase{"BuiltPackedSignatureDamaged", PAYLOAD_BUILT_UNSIGNED, false}),
                         [](const testing::TestParamInfo<BadPackedCase>& info) {
                             return std::string(info.param.name);
                         });

struct NoPayloadCase {
    const char* name;
    UINT id;
};

std::ostream& operator<<(std::ostream& os, const NoPayloadCase& c) {
    return os << c.name;
}

// Each case starts with an empty folder, as the fixture's SetUp runs again for every parameter.
class NoPayload : public PayloadFolder, public testing::WithParamInterface<NoPayloadCase> {};

TEST_P(NoPayload, ExtractFailsAndLeavesAnExistingFileAlone) {
    WriteWholeFile(At(L"keep.txt"), "old");
    EXPECT_FALSE(ExtractResource(Self(), GetParam().id, folder_.c_str(), L"keep.txt"));
    EXPECT_EQ(ReadWholeFile(At(L"keep.txt")), "old");
    // The second name has no file yet, so a failed call must not leave even an empty one.
    EXPECT_FALSE(ExtractResource(Self(), GetParam().id, folder_.c_str(), L"new.txt"));
    EXPECT_EQ(GetFileAttributesW(At(L"new.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_P(NoPayload, LoadFailsAndLeavesTheDocumentAsItWas) {
    pugi::xml_document document;
    // Loading into a pugixml document discards what it held. The surviving element therefore shows
    // that the missing payload was noticed before parsing began.
    ASSERT_TRUE(document.load_string("<keep/>"));
    EXPECT_FALSE(LoadXmlResource(Self(), GetParam().id, document));
    EXPECT_TRUE(document.child("keep"));
}

// Three ways to have no payload: an id of zero, an id the executable does not contain, and a
// resource that exists with a length of zero.
INSTANTIATE_TEST_SUITE_P(Ids, NoPayload,
                         testing::Values(NoPayloadCase{"Zero", 0}, NoPayloadCase{"NotInExecutable", PAYLOAD_MISSING},
                                         NoPayloadCase{"EmptyResource", PAYLOAD_EMPTY}),
                         [](const testing::TestParamInfo<NoPayloadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LoadXmlResourceTest, ParsesScriptStoredUnderRussianLanguageId) {
    pugi::xml_document script;
    ASSERT_TRUE(LoadXmlResource(Self(), PAYLOAD_SCRIPT, script));
    EXPECT_EQ(DeclaredTotal(script), 2);
    EXPECT_STREQ(ElementText(InstallPathNode(script)), "Glowdex");
    // pugixml returns an empty string for an absent node or attribute, so a wrong structure fails
    // the comparison instead of crashing.
    EXPECT_STREQ(ScriptItems(script).first_child().attribute("operation").value(), "create_dir");
}

TEST(LoadXmlResourceTest, ParsesPackedScript) {
    pugi::xml_document script;
    // The same values are expected as from the plain script, so the caller need not know that this
    // one is packed.
    ASSERT_TRUE(LoadXmlResource(Self(), PAYLOAD_BUILT_SCRIPT, script));
    EXPECT_EQ(DeclaredTotal(script), 2);
    EXPECT_STREQ(ElementText(InstallPathNode(script)), "Glowdex");
}

// The check before a run's first act and the reading of a whole payload judge it as the write does:
// what the build packed must decode, whatever its first bytes say.
struct CheckCase {
    const char* name;
    UINT id;
    bool good;
    uint64_t size; // of the bytes as written; 0: not compared
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) {
    return os << c.name;
}

class PayloadCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(PayloadCheck, CheckAndReadAgreeWithTheWrite) {
    const CheckCase& c = GetParam();
    // Neither output starts at zero. A zero in read after a failure must therefore have been
    // stored by ReadPayload.
    uint64_t size = 1;
    EXPECT_EQ(CheckPayload(Self(), c.id, size), c.good);
    std::unique_ptr<char[]> bytes;
    DWORD read = 1;
    EXPECT_EQ(ReadPayload(Self(), c.id, bytes, read), c.good);
    // The buffer must be set exactly when the call succeeds, so no partly decoded bytes reach the
    // caller.
    EXPECT_EQ(bytes != nullptr, c.good);
    if (!c.good) {
        EXPECT_EQ(read, 0u);
    }
    if (c.good && c.size != 0) {
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(read, c.size);
    }
}

// The resource type decides what a wrong signature means. Under the packed type it is an error, as
// in BuiltPackedSignatureDamaged; under RCDATA the bytes count as stored unpacked and are good, as
// in RcdataWithoutSignature.
INSTANTIATE_TEST_SUITE_P(Payloads, PayloadCheck,
                         testing::Values(CheckCase{"Stored", PAYLOAD_SHORT, true, 5},
                                         CheckCase{"TestsPacked", PAYLOAD_PACKED, true, 700 * 1024},
                                         CheckCase{"BuiltPacked", PAYLOAD_BUILT_PACKED, true, 700 * 1024},
                                         CheckCase{"BuiltPackedSignatureDamaged", PAYLOAD_BUILT_UNSIGNED, false, 0},
                                         CheckCase{"StreamDamaged", PAYLOAD_PACKED_DAMAGED, false, 0},
                                         CheckCase{"CutShort", PAYLOAD_PACKED_CUT, false, 0},
                                         // Only a signature makes an RCDATA payload packed.
                                         CheckCase{"RcdataWithoutSignature", PAYLOAD_UNSIGNED, true, 0}),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Unlike the NoPayload cases the resource is found here, and the failure comes from parsing it.
TEST(LoadXmlResourceTest, MalformedDocumentFails) {
    pugi::xml_document script;
    EXPECT_FALSE(LoadXmlResource(Self(), PAYLOAD_MALFORMED, script));
}

struct WideCase {
    size_t length;
    bool fits;
};

std::ostream& operator<<(std::ostream& os, const WideCase& c) {
    return os << c.length << " characters";
}

class ToWideLength : public testing::TestWithParam<WideCase> {};

TEST_P(ToWideLength, TextFitsOnlyWithRoomForItsTerminator) {
    const std::string text(GetParam().length, 'a');
    wchar_t buffer[kTextCapacity];
    // The filler shows whether ToWide wrote anything: text that does not fit must still leave an
    // empty, terminated string and not the old contents.
    wmemset(buffer, L'#', kTextCapacity);
    // True is expected for the lengths that do not fit as well, so the return value does not tell
    // whether the text was dropped.
    EXPECT_TRUE(ToWide(text.c_str(), buffer, kTextCapacity));
    EXPECT_EQ(std::wstring(buffer), GetParam().fits ? std::wstring(GetParam().length, L'a') : std::wstring());
}

// 259 characters and the terminator fill 260 units, the last length that fits; 260 characters
// would need 261.
INSTANTIATE_TEST_SUITE_P(Lengths, ToWideLength,
                         testing::Values(WideCase{0, true}, WideCase{259, true}, WideCase{260, false},
                                         WideCase{300, false}));

// Runs in every test run when the ANSI code page is 1251; the ctest entry started under a Russian
// locale sets GLOWDEX_REQUIRE_CP1251, so there a wrong code page fails instead of skipping.
TEST(PayloadStoreCp1251, LanguageTextDecodesThroughAnsiCodePage) {
    if (GetACP() != 1251) {
        // With no buffer the call returns the size it needs, which is not zero as long as the
        // variable exists. Its value does not matter.
        if (GetEnvironmentVariableW(L"GLOWDEX_REQUIRE_CP1251", nullptr, 0) != 0)
            FAIL() << "ANSI code page is " << GetACP() << ", expected 1251 under the Russian locale";
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1251";
    }
    pugi::xml_document language;
    ASSERT_TRUE(LoadXmlResource(Self(), PAYLOAD_CP1251, language));
    wchar_t text[kTextCapacity];
    ToWide(ElementText(language.child("language").child("text")), text, kTextCapacity);
    // The escapes keep the expected text independent of the encoding the compiler assumes for this
    // source file.
    EXPECT_STREQ(text, L"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440");
}

} // namespace
