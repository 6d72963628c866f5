// Folder chains held by handle against links planted from the Linux side: each case has a canary
// that must come through unchanged.
#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/win/support/PlantLink.h"
#include "tests/win/support/TempFolder.h"

namespace {

void WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        canary = work.File(L"canary");
        CreateDirectoryW(canary.c_str(), nullptr);
        WriteText(canary + L"\\victim.dll", "canary");
        chosen = work.File(L"chosen");
        CreateDirectoryW(chosen.c_str(), nullptr);
        CreateDirectoryW((chosen + L"\\Skins").c_str(), nullptr);
    }
    void TearDown() override {
        g_walkHook = nullptr;
        g_madeHook = nullptr;
        g_filledHook = nullptr;
        g_flushFile = FlushFileBuffers;
        EXPECT_EQ(ReadText(canary + L"\\victim.dll"), "canary");
    }

    TempFolder work;
    std::wstring canary, chosen;
};

TEST_F(SafeFileTest, MakesMissingFoldersAndDeletesFilesAndEmptyFoldersThroughHandles) {
    TFolderChain chain;
    std::vector<std::wstring> created;
    ASSERT_EQ(chain.OpenPath(chosen + L"\\Skins\\Dark\\Blue", {}, true, nullptr, &created), 0u);
    EXPECT_EQ(created, (std::vector<std::wstring>{chosen + L"\\Skins\\Dark", chosen + L"\\Skins\\Dark\\Blue"}));
    chain.Close();

    WriteText(chosen + L"\\Skins\\ro.xml", "x");
    SetFileAttributesW((chosen + L"\\Skins\\ro.xml").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(chain.OpenPath(chosen + L"\\Skins"), 0u);
    EXPECT_EQ(chain.Delete(L"ro.xml", false), 0u) << "read-only, still deleted";
    EXPECT_EQ(chain.Delete(L"ro.xml", false), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(chain.Delete(L"Dark", true), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    chain.Close();
    EXPECT_FALSE(Exists(chosen + L"\\Skins\\ro.xml"));
    EXPECT_TRUE(Exists(chosen + L"\\Skins\\Dark\\Blue"));
}

TEST_F(SafeFileTest, AStagedFileTakesItsNameOnlyWhenComplete) {
    TFolderChain chain;
    ASSERT_EQ(chain.OpenPath(chosen), 0u);
    WriteText(chosen + L"\\Glowdex.exe", "old");
    UniqueHandle file;
    std::wstring staged;
    ASSERT_EQ(chain.CreateStaged(GENERIC_WRITE, nullptr, file, staged), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
    EXPECT_EQ(ReadText(chosen + L"\\Glowdex.exe"), "old");
    EXPECT_EQ(chain.Rename(file.get(), L"Glowdex.exe", false), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(chain.Rename(file.get(), L"Glowdex.exe", true), 0u);
    file.reset();
    EXPECT_EQ(ReadText(chosen + L"\\Glowdex.exe"), "new");
    EXPECT_FALSE(Exists(chosen + L"\\" + staged));
}

// A folder on the way, or the item itself, is a link to the canary: nothing is done through it.
struct PlantedCase {
    const char* name;
    const wchar_t* link;   // under the chosen folder
    const wchar_t* target; // under the canary folder ("" for the folder itself)
    const wchar_t* folder; // the folder walked to, under the chosen folder
    const wchar_t* item;   // the item deleted or created in it
};

class PlantedLinkTest : public SafeFileTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLinkTest, RefusesToDeleteOrCreateThroughIt) {
    const PlantedCase& c = GetParam();
    RemoveTree(chosen + L"\\" + c.link);
    ASSERT_TRUE(PlantLink(chosen + L"\\" + c.link, *c.target ? canary + L"\\" + c.target : canary));
    TFolderChain chain;
    DWORD opened = chain.OpenPath(*c.folder ? chosen + L"\\" + c.folder : chosen);
    if (opened == 0) {
        EXPECT_EQ(chain.Delete(c.item, false), kErrorNotThePlaceMeant);
        UniqueHandle file;
        EXPECT_NE(chain.CreateItem(c.item, GENERIC_WRITE, nullptr, file), 0u);
    } else {
        EXPECT_EQ(opened, kErrorNotThePlaceMeant);
    }
    EXPECT_TRUE(RemoveOnHost(chosen + L"\\" + c.link));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(PlantedCase{"FolderOnTheWay", L"Skins", L"", L"Skins", L"victim.dll"},
                      PlantedCase{"ItemItself", L"Skins\\victim.dll", L"victim.dll", L"Skins", L"victim.dll"}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

TEST_F(SafeFileTest, ALinkUnderTheFinalNameIsReplacedNotFollowed) {
    ASSERT_TRUE(PlantLink(chosen + L"\\Glowdex.exe", canary + L"\\victim.dll"));
    TFolderChain chain;
    ASSERT_EQ(chain.OpenPath(chosen), 0u);
    UniqueHandle file;
    std::wstring staged;
    ASSERT_EQ(chain.CreateStaged(GENERIC_WRITE, nullptr, file, staged), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "ours", 4, &written, nullptr));
    ASSERT_EQ(chain.Rename(file.get(), L"Glowdex.exe", true), 0u);
    file.reset();
    EXPECT_EQ(ReadText(chosen + L"\\Glowdex.exe"), "ours");
}

bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Names in folder, the folders among them too.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool FillWithOurs(HANDLE file, const void*) {
    DWORD written = 0;
    return WriteFile(file, "ours", 4, &written, nullptr) && written == 4;
}

// One folder on the way is swapped for a link to the canary right after the walk has made and
// checked it, before the next step below it (on Windows the handle held without delete sharing
// forbids the swap; from the Linux side it is made all the same). What comes after is made in the
// folder that was checked, through its handle, never in the link's target. Held for the run, the
// file written afterwards lands there too; walked again for the file alone, the link is refused.
struct SwapCase {
    const char* name;
    const wchar_t* swapped; // under the chosen folder
    const wchar_t* rest;    // from the swapped folder down to the deepest one made
    bool heldForTheRun;
};

class SwapAfterProofTest : public SafeFileTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapAfterProofTest, NothingIsMadeInTheLinksTarget) {
    const SwapCase& c = GetParam();
    static std::wstring s_swapped, s_canary;
    static int s_swaps;
    s_swapped = chosen + L"\\" + c.swapped;
    s_canary = canary;
    s_swaps = 0;
    g_walkHook = [](const std::wstring& folder) {
        if (!SameText(folder, s_swapped))
            return;
        ++s_swaps;
        EXPECT_TRUE(MoveOnHost(folder, folder + L".moved"));
        EXPECT_TRUE(PlantLink(folder, s_canary));
    };
    const std::wstring deepest = chosen + L"\\New\\Deeper\\Deepest";
    std::unique_ptr<TRunFolders> run(c.heldForTheRun ? new TRunFolders({}) : nullptr);
    EXPECT_EQ(MakeFolder(deepest), 0u);
    const DWORD written = WriteWholeFile(deepest + L"\\Glowdex.exe", FillWithOurs, nullptr);
    run.reset();
    g_walkHook = nullptr;

    EXPECT_EQ(s_swaps, 1);
    EXPECT_EQ(NamesIn(canary), std::vector<std::wstring>{L"victim.dll"});
    const std::wstring checked = s_swapped + L".moved" + c.rest;
    EXPECT_TRUE(Exists(checked)) << "the rest was made in the folder that was checked";
    if (c.heldForTheRun) {
        // The file is staged in the held folder and renamed relative to it. Wine refuses that rename
        // once the folder was moved behind its handle from the Linux side (error 6), a move Windows
        // forbids while the folder is held; either way nothing lands in the link's target.
        if (written != static_cast<DWORD>(ERROR_INVALID_HANDLE)) {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ReadText(checked + L"\\Glowdex.exe"), "ours");
        }
    } else {
        EXPECT_EQ(written, kErrorNotThePlaceMeant);
    }
    EXPECT_TRUE(RemoveOnHost(s_swapped));
}

INSTANTIATE_TEST_SUITE_P(
    EachFolderMade, SwapAfterProofTest,
    ::testing::Values(SwapCase{"FirstPerCall", L"New", L"\\Deeper\\Deepest", false},
                      SwapCase{"MiddlePerCall", L"New\\Deeper", L"\\Deepest", false},
                      SwapCase{"LastPerCall", L"New\\Deeper\\Deepest", L"", false},
                      SwapCase{"FirstHeldForTheRun", L"New", L"\\Deeper\\Deepest", true},
                      SwapCase{"MiddleHeldForTheRun", L"New\\Deeper", L"\\Deepest", true},
                      SwapCase{"LastHeldForTheRun", L"New\\Deeper\\Deepest", L"", true}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// What each flush saw: the name of the file it put on the disk, and what the final name held then.
struct FlushSeen {
    std::wstring flushedName;
    std::string finalHeld;
};
std::vector<FlushSeen> g_flushes;
std::wstring g_finalPath;

BOOL WINAPI RecordFlush(HANDLE file) {
    wchar_t path[MAX_PATH + 8] = L"";
    GetFinalPathNameByHandleW(file, path, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const std::wstring whole = path;
    g_flushes.push_back(
        {whole.substr(whole.find_last_of(L'\\') + 1), Exists(g_finalPath) ? ReadText(g_finalPath) : "<nothing>"});
    return FlushFileBuffers(file);
}

// A final name only ever holds a whole file that reached the disk: every write, to a free name or
// over a file, is filled under a staged name, flushed there, and only then takes its name (the
// flush goes through a seam that records it, so a write that skips it fails here). With a time
// given, the file carries it as its last-write time. A run ended inside the write leaves the name
// as it was and a staged file, which the next run sweeps.
TEST_F(SafeFileTest, EveryWriteIsFlushedUnderAStagedNameBeforeItTakesItsName) {
    g_finalPath = chosen + L"\\Skins\\a.xml";
    g_flushFile = RecordFlush;
    const FILETIME stamp = {0x12345600, 0x01d9a000};
    for (const char* held : {"<nothing>", "ours"}) {
        SCOPED_TRACE(held);
        g_flushes.clear();
        ASSERT_EQ(WriteWholeFile(g_finalPath, FillWithOurs, nullptr, {}, &stamp), 0u);
        ASSERT_EQ(g_flushes.size(), 1u) << "flushed once";
        EXPECT_TRUE(IsStagedFileName(g_flushes[0].flushedName)) << g_flushes[0].flushedName.c_str();
        EXPECT_EQ(g_flushes[0].finalHeld, held) << "the name took the file only after its flush";
        EXPECT_EQ(ReadText(g_finalPath), "ours");
        FILETIME written = {};
        UniqueHandle file(CreateFileW(g_finalPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &written));
        EXPECT_EQ(CompareFileTime(&written, &stamp), 0);
    }
    g_flushFile = FlushFileBuffers;
    EXPECT_EQ(NamesIn(chosen + L"\\Skins"), std::vector<std::wstring>{L"a.xml"}) << "no staged file stays";

    // Between the flush and the rename, where a crash would leave it: a staged file beside a.xml,
    // and no b.xml yet.
    static std::vector<std::wstring> s_namesThen;
    g_finalPath = chosen + L"\\Skins";
    g_filledHook = [](const std::wstring&) { s_namesThen = NamesIn(g_finalPath); };
    EXPECT_EQ(WriteWholeFile(chosen + L"\\Skins\\b.xml", FillWithOurs, nullptr), 0u);
    g_filledHook = nullptr;
    std::sort(s_namesThen.begin(), s_namesThen.end());
    ASSERT_EQ(s_namesThen.size(), 2u);
    EXPECT_EQ(s_namesThen[0], L"a.xml");
    EXPECT_TRUE(IsStagedFileName(s_namesThen[1])) << s_namesThen[1].c_str();

    // What such an end leaves: a staged file of whatever length, swept by the next run, and
    // nothing else of the folder touched (a name that only looks staged stays).
    WriteText(chosen + L"\\Skins\\gdx0123abcd.tmp", "half");
    WriteText(chosen + L"\\Skins\\gdx0123abcz.tmp", "not ours");
    RemoveStagedIn(chosen + L"\\Skins");
    std::vector<std::wstring> left = NamesIn(chosen + L"\\Skins");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{L"a.xml", L"b.xml", L"gdx0123abcz.tmp"}));
    RemoveStagedIn(chosen + L"\\Missing");
}

// A run walks each folder once: a folder held for it is not walked again, however often it is
// named (the hook sees each folder once), and once let go it can be deleted.
TEST_F(SafeFileTest, ARunWalksEachFolderOnceAndLetsGoOfWhatItDeletes) {
    static std::vector<std::wstring> s_walked;
    s_walked.clear();
    g_walkHook = [](const std::wstring& folder) { s_walked.push_back(folder); };
    {
        TRunFolders run({});
        ASSERT_EQ(MakeFolder(chosen + L"\\Skins\\Dark"), 0u);
        const size_t first = s_walked.size();
        EXPECT_EQ(WriteWholeFile(chosen + L"\\Skins\\Dark\\a.xml", FillWithOurs, nullptr), 0u);
        EXPECT_EQ(WriteWholeFile(chosen + L"\\Skins\\Dark\\a.xml", FillWithOurs, nullptr), 0u) << "replaced";
        EXPECT_EQ(MakeFolder(chosen + L"\\Skins\\Dark\\"), 0u);
        EXPECT_EQ(s_walked.size(), first) << "walked again";
        EXPECT_EQ(MakeFolder(chosen + L"\\Skins\\Light"), 0u);
        EXPECT_EQ(s_walked.size(), first + 1) << "only the new folder is walked";

        TFolderChain chain;
        ASSERT_EQ(chain.OpenPath(chosen + L"\\Skins"), 0u);
        EXPECT_EQ(chain.Delete(L"Light", true), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "held for the run";
        run.Forget(chosen + L"\\Skins\\Light");
        EXPECT_EQ(chain.Delete(L"Light", true), 0u);
    }
    g_walkHook = nullptr;
    EXPECT_EQ(NamesIn(chosen + L"\\Skins\\Dark"), std::vector<std::wstring>{L"a.xml"});
    EXPECT_FALSE(Exists(chosen + L"\\Skins\\Light"));
}

// A file with a second name (a hard link a standard user made to a file of theirs, here the
// canary) is neither written nor deleted through; reading it is harmless. Replacing the name
// writes a new file and leaves the other name's file as it was.
TEST_F(SafeFileTest, AFileWithASecondNameIsNeitherWrittenNorDeleted) {
    ASSERT_TRUE(CreateHardLinkW((chosen + L"\\Glowdex.exe").c_str(), (canary + L"\\victim.dll").c_str(), nullptr));
    TFolderChain chain;
    ASSERT_EQ(chain.OpenPath(chosen), 0u);
    UniqueHandle file;
    EXPECT_EQ(chain.OpenItem(L"Glowdex.exe", GENERIC_WRITE, false, file), kErrorNotTheOnlyName);
    EXPECT_EQ(chain.OpenItem(L"Glowdex.exe", FILE_APPEND_DATA, false, file), kErrorNotTheOnlyName);
    EXPECT_EQ(chain.Delete(L"Glowdex.exe", false), kErrorNotTheOnlyName);
    EXPECT_EQ(chain.OpenItem(L"Glowdex.exe", FILE_READ_DATA, false, file), 0u);
    file.reset();
    EXPECT_EQ(ReplaceWithNewFile(chosen + L"\\Glowdex.exe", FILE_APPEND_DATA, file), kErrorNotTheOnlyName);
    EXPECT_EQ(WriteWholeFile(chosen + L"\\Glowdex.exe", FillWithOurs, nullptr), 0u);
    EXPECT_EQ(ReadText(chosen + L"\\Glowdex.exe"), "ours");
}

} // namespace
