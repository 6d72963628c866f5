// Folder chains held by handle against links planted from the Linux side: each case has a canary
// that must come through unchanged.
#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <fstream>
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

// The folder is swapped for a link after the walk has proven it and before the act: the act
// proves its own item again and refuses.
TEST_F(SafeFileTest, AFolderSwappedForALinkBetweenTheWalkAndTheActIsRefused) {
    static std::wstring s_canary;
    s_canary = canary;
    g_walkHook = [](const std::wstring& folder) {
        ASSERT_TRUE(MoveOnHost(folder, folder + L".moved"));
        ASSERT_TRUE(PlantLink(folder, s_canary));
    };
    TFolderChain chain;
    ASSERT_EQ(chain.OpenPath(chosen + L"\\Skins"), 0u);
    g_walkHook = nullptr;
    EXPECT_EQ(chain.Delete(L"victim.dll", false), kErrorNotThePlaceMeant);
    UniqueHandle file;
    EXPECT_EQ(chain.CreateItem(L"new.dll", GENERIC_WRITE, nullptr, file), kErrorNotThePlaceMeant);
    EXPECT_FALSE(Exists(canary + L"\\new.dll")) << "made in the wrong place and not taken back";
}

} // namespace
