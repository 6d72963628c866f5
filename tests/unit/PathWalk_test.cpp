// Where a walk by handle starts and which folders it passes.
#include "platform/PathWalk.h"

#include <gtest/gtest.h>

namespace {

// Checks the string side of walking a path folder by folder, on literals alone, without opening a
// file. DosFormOfFinalPath gives the ordinary spelling of a path, WalkAnchor picks the folder to
// start from, ComponentsBelow lists the names still to pass, and JoinPath adds one name to a
// folder. PendingOperationsWithout filters a list of pending file operations by folder.
TEST(PathWalk, FinalPathsLoseTheirLongPathPrefix) {
    EXPECT_EQ(DosFormOfFinalPath(L"\\\\?\\C:\\Program Files\\Glowdex"), L"C:\\Program Files\\Glowdex");
    EXPECT_EQ(DosFormOfFinalPath(L"\\\\?\\UNC\\server\\share\\x"), L"\\\\server\\share\\x");
    EXPECT_EQ(DosFormOfFinalPath(L"C:\\plain"), L"C:\\plain");
}

struct AnchorCase {
    const wchar_t* path;
    const wchar_t* anchor;
};

class WalkAnchorTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(WalkAnchorTest, IsTheLongestNamedFolderHoldingThePathElseTheDriveRoot) {
    // The second anchor lies inside the first and must win for paths below it, with its trailing
    // backslash removed. The third differs in case and is returned as spelled here, not as in the
    // path.
    const std::vector<std::wstring> anchors = {L"C:\\Users\\Ann\\Desktop", L"C:\\Users\\Ann\\Desktop\\Deeper\\",
                                               L"c:\\users\\ann\\start menu", L"not a path"};
    EXPECT_EQ(WalkAnchor(GetParam().path, anchors), GetParam().anchor) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WalkAnchorTest,
    ::testing::Values(AnchorCase{L"C:\\Users\\Ann\\Desktop\\Glowdex.lnk", L"C:\\Users\\Ann\\Desktop"},
                      AnchorCase{L"C:\\Users\\Ann\\Desktop\\Deeper\\x.lnk", L"C:\\Users\\Ann\\Desktop\\Deeper"},
                      AnchorCase{L"C:\\Users\\Ann\\Start Menu\\x.lnk", L"c:\\users\\ann\\start menu"},
                      // A name that only begins like an anchor is not inside it.
                      AnchorCase{L"C:\\Users\\Ann\\Desktop2\\x", L"C:\\"},
                      AnchorCase{L"D:\\Games\\Glowdex", L"D:\\"}, AnchorCase{L"relative\\path", L""},
                      AnchorCase{L"\\\\server\\share\\x", L""}));

TEST(PathWalk, ComponentsBelowAnAnchorRefuseDotsAndOtherFolders) {
    std::vector<std::wstring> parts;
    ASSERT_TRUE(ComponentsBelow(L"C:\\Program Files\\Glowdex\\Skins\\", L"C:\\", parts));
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"Program Files", L"Glowdex", L"Skins"}));
    // The same vector is passed again, and the result must replace the three names left from the
    // call before.
    ASSERT_TRUE(ComponentsBelow(L"C:\\Users\\Ann\\Desktop\\a.lnk", L"C:\\Users\\Ann\\Desktop", parts));
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"a.lnk"}));
    // A path equal to its anchor succeeds with no names, which differs from a refusal.
    ASSERT_TRUE(ComponentsBelow(L"C:\\Users\\Ann\\Desktop", L"C:\\Users\\Ann\\Desktop", parts));
    EXPECT_TRUE(parts.empty());
    EXPECT_FALSE(ComponentsBelow(L"C:\\Glowdex\\..\\Windows", L"C:\\", parts));
    EXPECT_FALSE(ComponentsBelow(L"C:\\Glowdex\\.\\x", L"C:\\", parts));
    EXPECT_FALSE(ComponentsBelow(L"D:\\Glowdex", L"C:\\", parts));
}

TEST(PathWalk, JoinPathAddsOneBackslash) {
    // A drive root already ends in a backslash and must not get a second one.
    EXPECT_EQ(JoinPath(L"C:\\", L"a"), L"C:\\a");
    EXPECT_EQ(JoinPath(L"C:\\x", L"a"), L"C:\\x\\a");
}

} // namespace

namespace {

TEST(PathWalk, PendingOperationsInAFolderAreDroppedAndTheOthersKept) {
    // Entries come in pairs, a source and then its target, where an empty target means deletion.
    // Both halves must go together, or every later source would be matched with the wrong target.
    // The first and third pairs go, the third being the folder itself in another case. The fourth
    // stays, as its folder name merely begins with the same text.
    const std::vector<std::wstring> pending = {
        L"\\??\\C:\\Program Files\\Glowdex Uninstall\\glowdex-uninstall.exe", L"",
        L"\\??\\C:\\Windows\\Temp\\other.tmp", L"",
        L"\\??\\c:\\program files\\glowdex uninstall", L"",
        L"\\??\\C:\\Program Files\\Glowdex Uninstaller Of Another\\x", L"\\??\\C:\\y",
    };
    EXPECT_EQ(PendingOperationsWithout(pending, L"C:\\Program Files\\Glowdex Uninstall"),
              (std::vector<std::wstring>{L"\\??\\C:\\Windows\\Temp\\other.tmp", L"",
                                         L"\\??\\C:\\Program Files\\Glowdex Uninstaller Of Another\\x",
                                         L"\\??\\C:\\y"}));
}

} // namespace
