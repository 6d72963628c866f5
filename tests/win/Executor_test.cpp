// The item executor against the real file system, registry and shell of the Wine prefix, with a
// stand-in page window receiving the view lines.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Executor.h"
#include "platform/Reporting.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/TestRun.h"

namespace {

// Feeds single XML items to ExecuteItem through Run and checks what each leaves behind: the
// current folder, files or registry values, the lines in the log and the lines the page received.
// The folder buffer lives on between Run calls, so several items in one test act as a sequence,
// each starting where the last one stopped. The registry key is wiped before and after a test, so
// a test that needs it present calls CreateTestKey first. Log and page are checked separately
// because some outcomes reach one and not the other.
const wchar_t kTestKey[] = L"SOFTWARE\\GlowdexExecutorTest";

// Shared ground for the item tests. The job, the log and the report are globals that outlive a
// test, so SetUp puts back the state that an earlier test may have changed.
class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.Path() + L"\\root";
        CreateDirectoryW(root.c_str(), nullptr);
        logPath = temp.File(L"install.log");
        DeleteFileW(logPath.c_str());
        ASSERT_TRUE(g_testLog.Open(logPath.c_str()));
        page = std::make_unique<TestPage>();
        // ShortcutItemTest sets this flag in the global job and leaves it set; clearing it here
        // keeps the tests independent of their order.
        g_testJob.desktopShortcut = false;
        // A run that was broken off may have left the key, and the missing-key test needs it gone.
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        SetFolder(root);
    }
    // The log's path comes from temp, whose destructor runs only after TearDown, so the log is
    // closed while its folder is still held.
    void TearDown() override {
        page.reset();
        g_testLog.Close();
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    }

    // Copies at most 259 characters and the terminator; a longer path is cut without notice, so
    // tests of the length limit must stay within that.
    void SetFolder(const std::wstring& path) { lstrcpynW(folder, path.c_str(), 260); }

    // Passes folder as both input and output: the item works from it and may change it. XML that
    // does not parse marks the test as failed but does not stop it, since EXPECT_TRUE carries on.
    bool Run(const char* xml) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(xml)) << xml;
        return ExecuteItem(g_testJob, g_testReport, folder, document.first_child());
    }

    // Closes the log around the reading and opens it again, so that items run afterwards can still
    // write to it.
    std::vector<std::string> Log() {
        g_testLog.Close();
        std::vector<std::string> messages = ReadLogMessages(logPath);
        g_testLog.Open(logPath.c_str());
        return messages;
    }

    // A failed ASSERT_EQ leaves only this helper, not the test that called it; the test goes on,
    // already marked as failed.
    void CreateTestKey() {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &key, nullptr));
        RegCloseKey(key);
    }
    // Writes past the executor, so a starting value adds neither a log line nor a view line to
    // what the test later counts.
    void SetDword(const wchar_t* name, DWORD value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, name, REG_DWORD, &value, sizeof value);
    }
    // True only when the value exists and is a dword; a value of another type counts as a failure
    // too.
    bool GetDword(const wchar_t* name, DWORD* value) {
        DWORD size = sizeof *value;
        return RegGetValueW(HKEY_CURRENT_USER, kTestKey, name, RRF_RT_REG_DWORD, nullptr, value, &size) ==
               ERROR_SUCCESS;
    }
    // An absent value reads as the text "<missing>", which lets a test tell it from an empty
    // string.
    std::wstring GetString(const wchar_t* name) { return ReadRegistryString(kTestKey, name); }

    TempFolder temp;
    std::wstring root, logPath;
    std::unique_ptr<TestPage> page;
    // Room for 259 characters and the terminator, the same 260 that SetFolder passes as its limit.
    wchar_t folder[260];
};

// One item makes both levels of Levels\Two and moves the folder to the deeper one. The last item
// is spelled CREATE_DIR, so the operation's case does not matter, and finding the folder already
// there is still reported as a creation.
TEST_F(ExecutorTest, CreateDirDescendsReportsAndAcceptsExistingFolders) {
    ASSERT_TRUE(Run(R"(<item operation="create_dir">Levels\Two</item>)"));
    std::wstring created = root + L"\\Levels\\Two";
    EXPECT_EQ(created, folder);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(created.c_str()));

    ASSERT_TRUE(Run(R"(<item operation="back_dir">Two</item>)"));
    EXPECT_EQ(root + L"\\Levels", folder) << "one back_dir leaves one level only";

    ASSERT_TRUE(Run(R"(<item operation="CREATE_DIR">Two</item>)")) << "an existing folder is success";
    std::string line = "Create directory: " + Ansi(created);
    EXPECT_EQ((std::vector<std::string>{line, line}), Log());
    EXPECT_EQ((std::vector<std::wstring>{created + L"\n", created + L"\n"}).size(), page->viewLines.size());
    EXPECT_EQ(L"Create directory: " + created + L"\n", page->viewLines.back());
}

// A name used as a format string would have %s and %d replaced by whatever arguments came next.
// Both outputs are checked, as either could format the text on its own.
TEST_F(ExecutorTest, PercentSignsInFolderNamesAreReportedUnchanged) {
    ASSERT_TRUE(Run(R"(<item operation="create_dir">100%s%d</item>)"));
    EXPECT_EQ(std::vector<std::string>{"Create directory: " + Ansi(root) + "\\100%s%d"}, Log());
    EXPECT_EQ(L"Create directory: " + root + L"\\100%s%d\n", page->viewLines.at(0));
}

TEST_F(ExecutorTest, BackDirStopsAtTheDriveRoot) {
    struct Case {
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {{L"C:\\Dir\\Sub\\", L"C:\\Dir"}, {L"C:\\Dir", L"C:\\"}, {L"C:\\", L"C:\\"}};
    for (const Case& c : cases) {
        SetFolder(c.before);
        EXPECT_TRUE(Run(R"(<item operation="back_dir"/>)"));
        EXPECT_STREQ(c.after, folder) << "from " << Ansi(c.before);
    }
    EXPECT_TRUE(page->viewLines.empty());
}

TEST_F(ExecutorTest, CopyFileReplacesAnExistingLongerFile) {
    std::wstring target = root + L"\\tool.exe";
    {
        HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        // The payload has 13 characters, so writing over this file without truncating it would
        // leave 4083 of the x's behind and fail the comparison.
        std::string longer(4096, 'x');
        WriteFile(file, longer.data(), static_cast<DWORD>(longer.size()), &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_TRUE(Run(R"(<item operation="copy_file" resource_id="100">tool.exe</item>)"));
    EXPECT_EQ("short payload", ReadFileBytes(target));
    EXPECT_EQ(root + L"\\", folder) << "the current folder keeps the backslash it was given";
    std::string line = "Copy file: tool.exe to " + Ansi(root) + "\\tool.exe";
    EXPECT_EQ(std::vector<std::string>{line}, Log());
    EXPECT_EQ(L"Copy file: tool.exe to " + root + L"\\tool.exe\n", page->viewLines.at(0));
}

// The cases are a folder that does not exist, an id with no payload, and an item with no id at
// all. The failure line names the full target, with the backslash already joined to the folder.
TEST_F(ExecutorTest, CopyFileFailsForMissingFoldersAndPayloads) {
    struct Case {
        const char* xml;
        const wchar_t* subfolder;
    } cases[] = {
        {R"(<item operation="copy_file" resource_id="100">a.txt</item>)", L"\\missing"},
        {R"(<item operation="copy_file" resource_id="4242">a.txt</item>)", L""},
        {R"(<item operation="copy_file">a.txt</item>)", L""},
    };
    for (const Case& c : cases) {
        // Each case needs its own starting folder, because a copy item may add a backslash to the
        // buffer.
        SetFolder(root + c.subfolder);
        page->viewLines.clear();
        EXPECT_FALSE(Run(c.xml)) << c.xml;
        std::wstring where = root + c.subfolder + L"\\";
        EXPECT_EQ(L"File not copied: a.txt to " + where + L"a.txt\n", page->viewLines.at(0)) << c.xml;
    }
}

// With its terminator this folder fills all 260 characters. The backslash that copy_file adds
// would not fit, so the item must fail and leave the buffer as it was.
TEST_F(ExecutorTest, CopyFileRefusesAFolderWithNoRoomForTheBackslash) {
    std::wstring longFolder = L"C:\\" + std::wstring(256, L'f'); // 259 characters
    SetFolder(longFolder);
    EXPECT_FALSE(Run(R"(<item operation="copy_file" resource_id="100">a.txt</item>)"));
    EXPECT_EQ(longFolder, folder);
    ASSERT_EQ(1u, page->viewLines.size());
    EXPECT_EQ(0u, page->viewLines[0].find(L"File not copied: a.txt to "));
}

TEST_F(ExecutorTest, CreateDirRefusesAPathOverTheLimitAndKeepsTheFolder) {
    // Makes the folder 251 characters long whatever the length of root, which must not exceed 250
    // or the subtraction wraps. A backslash and the 20-character name would bring it to 272, past
    // the 259 that fit.
    std::wstring deep = root + L"\\" + std::wstring(250 - root.size(), L'd');
    SetFolder(deep);
    EXPECT_FALSE(Run(R"(<item operation="create_dir">TwentyCharacterName_</item>)"));
    EXPECT_EQ(deep, folder);
    EXPECT_EQ(L"Directory not created: " + deep + L"\\TwentyCharacterName_\n", page->viewLines.at(0));
    // Unlike a failed value write, a refused folder is logged as well as shown.
    EXPECT_EQ(1u, Log().size());
}

// With replace="no" the existing 7 stays, and the skipped write still counts as success. The
// second item differs in the case of key, type and replace, and is accepted; the log repeats the
// key as the item spelled it.
TEST_F(ExecutorTest, WriteDwordHonoursReplaceAndLogsOnlyWrites) {
    CreateTestKey();
    SetDword(L"Logging", 7);
    const char* keep = R"(<item operation="write_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                          type="REG_DWORD" value="1" replace="no">Logging</item>)";
    const char* overwrite = R"(<item operation="write_reg" key="hkey_current_user" subkey="SOFTWARE\GlowdexExecutorTest"
                               type="reg_dword" value="1" replace="YES">Logging</item>)";
    DWORD value = 0;
    ASSERT_TRUE(Run(keep));
    ASSERT_TRUE(GetDword(L"Logging", &value));
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(Log().empty());

    ASSERT_TRUE(Run(overwrite));
    ASSERT_TRUE(GetDword(L"Logging", &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(std::vector<std::string>{"Created registry value in: hkey_current_user\\SOFTWARE\\GlowdexExecutorTest "
                                       "Name: Logging Value: 1"},
              Log());
    EXPECT_TRUE(page->viewLines.empty()) << "value writes are logged, not viewed";
}

// The view line ends after the colon, with no name and no line break, and the failure does not
// reach the log.
TEST_F(ExecutorTest, ValueWritesIntoAMissingKeyFailWithTheirViewLine) {
    struct Case {
        const char* type;
        const wchar_t* line;
    } cases[] = {{"REG_DWORD", L"Registry dword key value not created: "},
                 {"REG_TEXT", L"Registry text key value not created: "}};
    for (const Case& c : cases) {
        page->viewLines.clear();
        std::string xml = std::string(R"(<item operation="write_reg" key="HKEY_CURRENT_USER" )") +
                          R"(subkey="SOFTWARE\GlowdexExecutorTest" type=")" + c.type +
                          R"(" value="5" replace="yes">Name</item>)";
        EXPECT_FALSE(Run(xml.c_str())) << c.type;
        EXPECT_EQ(std::vector<std::wstring>{c.line}, page->viewLines) << c.type;
        HKEY key;
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key))
            << "a value write never creates its key";
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(ExecutorTest, ARootOtherThanTheCurrentUserIsNeverWritten) {
    CreateTestKey();
    EXPECT_FALSE(Run(R"(<item operation="write_reg" key="HKEY_LOCAL_MACHINE" subkey="SOFTWARE\GlowdexExecutorTest"
                        type="REG_TEXT" value="x" replace="yes">Name</item>)"));
    // Reads under the current user, where the key does exist: an item naming another root must not
    // fall back to this one.
    EXPECT_EQ(L"<missing>", GetString(L"Name"));
}

// Differs from create_dir, which reports an existing folder again: here the second run succeeds
// and adds nothing to the log or the page.
TEST_F(ExecutorTest, SubkeyIsCreatedAndReportedOnce) {
    CreateTestKey();
    const char* xml = R"(<item operation="write_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                         type="REG_SUBKEY">Data</item>)";
    ASSERT_TRUE(Run(xml));
    ASSERT_TRUE(Run(xml));
    std::string line = "Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\GlowdexExecutorTest\\Data";
    EXPECT_EQ(std::vector<std::string>{line}, Log()) << "an existing subkey is left alone and not reported";
    EXPECT_EQ(std::vector<std::wstring>{L"Created registry Subkey: HKEY_CURRENT_USER\\SOFTWARE\\GlowdexExecutorTest"
                                        L"\\Data\n"},
              page->viewLines);
}

TEST_F(ExecutorTest, InstallPathPlaceholderTakesTheCurrentFolderAsItStands) {
    CreateTestKey();
    ASSERT_TRUE(Run(R"(<item operation="create_dir">App</item>)"));
    ASSERT_TRUE(Run(R"(<item operation="copy_file" resource_id="100">a.txt</item>)"));
    ASSERT_TRUE(Run(R"(<item operation="write_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                        type="REG_TEXT" value="$install_path$" replace="yes">AfterCopy</item>)"));
    ASSERT_TRUE(Run(R"(<item operation="back_dir">App</item>)"));
    ASSERT_TRUE(Run(R"(<item operation="write_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                        type="REG_TEXT" value="$INSTALL_PATH$" replace="yes">AfterBack</item>)"));
    ASSERT_TRUE(Run(R"(<item operation="write_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                        type="REG_TEXT" value="$INSTALL_PATH$\bin" replace="yes">Literal</item>)"));
    EXPECT_EQ(root + L"\\App\\", GetString(L"AfterCopy"));
    EXPECT_EQ(root, GetString(L"AfterBack"));
    EXPECT_EQ(L"$INSTALL_PATH$\\bin", GetString(L"Literal"));
}

// Only the type REG_NAME deletes; with REG_DWORD the item succeeds and the value stays. A missing
// key is success too, and none of the three items leaves a line anywhere.
TEST_F(ExecutorTest, DeleteRegRemovesOnlyNamedValuesAndNeverFails) {
    CreateTestKey();
    SetDword(L"Old", 1);
    SetDword(L"Kept", 2);
    EXPECT_TRUE(Run(R"(<item operation="delete_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                       type="REG_NAME">Old</item>)"));
    EXPECT_TRUE(Run(R"(<item operation="delete_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\GlowdexExecutorTest"
                       type="REG_DWORD">Kept</item>)"));
    EXPECT_TRUE(Run(R"(<item operation="delete_reg" key="HKEY_CURRENT_USER" subkey="SOFTWARE\NoSuchKeyHere"
                       type="REG_NAME">Old</item>)"));
    DWORD value;
    EXPECT_FALSE(GetDword(L"Old", &value));
    EXPECT_TRUE(GetDword(L"Kept", &value));
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(page->viewLines.empty());
}

// Covers an item with no operation, one with an unknown operation, and a known operation with an
// unknown type.
TEST_F(ExecutorTest, ItemsOutsideTheVocabularySucceedAndDoNothing) {
    for (const char* xml : {"<item>text</item>", R"(<item operation="move_file">x</item>)",
                            R"(<item operation="write_reg" type="REG_BINARY">x</item>)"}) {
        EXPECT_TRUE(Run(xml)) << xml;
        EXPECT_EQ(root, folder);
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(page->viewLines.empty());
}

// The links land in the user's real desktop and start menu folders, outside temp, so this fixture
// has to remove them itself.
class ShortcutItemTest : public ExecutorTest {
protected:
    // Runs even when an ASSERT ends the test early, so no link is left for the next one. The
    // override replaces the base version, which therefore has to be called here.
    void TearDown() override {
        DeleteFileW(desktopLink.c_str());
        DeleteFileW(menuLink.c_str());
        ExecutorTest::TearDown();
    }
    std::wstring desktopLink = SpecialFolder(CSIDL_DESKTOP) + L"\\GdxExecutorTest.lnk";
    std::wstring menuLink = SpecialFolder(CSIDL_PROGRAMS) + L"\\GdxExecutorTest.lnk";
};

TEST_F(ShortcutItemTest, DesktopShortcutIsSkippedSilentlyWhileTheFlagIsClear) {
    EXPECT_TRUE(Run(R"(<item operation="create_link" path="DESKTOP" link_name="GdxExecutorTest">tool.exe</item>)"));
    EXPECT_FALSE(FileExists(desktopLink));
    // The folder gains its backslash even though no link is made, so later items see the same path
    // whether or not the flag is set.
    EXPECT_EQ(root + L"\\", folder);
    EXPECT_TRUE(page->viewLines.empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(ShortcutItemTest, DesktopShortcutReplacesAnOlderFile) {
    g_testJob.desktopShortcut = true;
    {
        HANDLE file = CreateFileW(desktopLink.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        WriteFile(file, "junk", 4, &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_TRUE(Run(R"(<item operation="create_link" path="DESKTOP" link_name="GdxExecutorTest">tool.exe</item>)"));
    std::string bytes = ReadFileBytes(desktopLink);
    ASSERT_GE(bytes.size(), 4u);
    // The junk file is also 4 bytes long and would pass the size check; its first byte is 'j'
    // (0x6A), so only a replaced file gives 0x4C.
    EXPECT_EQ(0x4C, bytes[0]) << "a shell link starts with its header size";
    EXPECT_EQ(std::vector<std::string>{"Created a shortcut: " + Ansi(desktopLink)}, Log());
}

// SetUp left the desktop flag clear, and the link is still made: the flag governs the desktop
// only. The place is accepted in lower case.
TEST_F(ShortcutItemTest, StartMenuShortcutPointsIntoTheCurrentFolder) {
    ASSERT_TRUE(Run(R"(<item operation="create_link" path="startmenu_user" link_name="GdxExecutorTest"
                        icon_id="2">tool.exe</item>)"));
    EXPECT_TRUE(FileExists(menuLink));
    EXPECT_EQ(L"Created a shortcut: " + menuLink + L"\n", page->viewLines.at(0));
}

// An unknown place is an error, whereas an unknown operation or registry type is passed over as
// success.
TEST_F(ShortcutItemTest, UnknownShortcutPlaceFailsWithItsLine) {
    EXPECT_FALSE(Run(R"(<item operation="create_link" path="FAVORITES" link_name="GdxExecutorTest">a.exe</item>)"));
    ASSERT_EQ(1u, page->viewLines.size());
    EXPECT_EQ(0u, page->viewLines[0].find(L"Shortcut not created: "));
}

} // namespace
