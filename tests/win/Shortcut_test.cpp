// Shortcuts written by the shell-link object, read back through the same object.
#include "platform/Shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/win/support/TempFolder.h"

namespace {

// Each test calls CreateShortcut on a target file made by the fixture, then checks the saved link
// by two routes: ReadLink loads it through the shell-link COM object into LinkProperties, and
// ReadShowCommand takes the window state from the raw bytes. The fixture hands out a link path
// where nothing exists yet, so failure tests can also assert that no file appeared. COM's
// per-thread count is shared state between the tests, so every successful CoInitialize here is
// balanced by a CoUninitialize.
struct LinkProperties {
    std::wstring path, workingDir, arguments, iconPath;
    int iconIndex = -1;
};

// Wine's shell link writes the window state but does not restore it on Load, so it is read from
// the file: the ShowCommand field, a 32-bit number at offset 60 of the fixed .lnk header.
int ReadShowCommand(const std::wstring& linkPath) {
    HANDLE h = CreateFileW(linkPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    BYTE header[76] = {};
    DWORD read = 0;
    BOOL ok = ReadFile(h, header, sizeof header, &read, nullptr);
    CloseHandle(h);
    // A shorter file still reads successfully, only with a smaller count, so both are checked
    // before the header is used.
    if (!ok || read != sizeof header)
        return -1;
    // The field is little-endian: bytes 07 00 00 00 give 7, which is SW_SHOWMINNOACTIVE.
    return header[60] | header[61] << 8 | header[62] << 16 | header[63] << 24;
}

// Loads a saved .lnk; false when it cannot be read.
bool ReadLink(const std::wstring& linkPath, LinkProperties* out) {
    // S_FALSE, for a thread already initialised, passes as success too and equally needs the
    // CoUninitialize below.
    if (FAILED(CoInitialize(nullptr)))
        return false;
    bool ok = false;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    // The chain stops at its first failure, leaving the later pointers null for the cleanup to
    // skip.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = L"";
        ok = SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH));
        out->path = text;
        // Cleared before each getter, so that a skipped call yields an empty string instead of the
        // previous property's text.
        text[0] = L'\0';
        ok = ok && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH));
        out->workingDir = text;
        text[0] = L'\0';
        ok = ok && SUCCEEDED(link->GetArguments(text, MAX_PATH));
        out->arguments = text;
        text[0] = L'\0';
        ok = ok && SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &out->iconIndex));
        out->iconPath = text;
    }
    // Both interfaces must be released before CoUninitialize, which may unload the DLL that
    // implements them.
    if (file)
        file->Release();
    if (link)
        link->Release();
    CoUninitialize();
    return ok;
}

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(programDir.c_str(), nullptr);
        // CREATE_NEW fails if the file already exists, so this also confirms that the folder
        // started out empty.
        HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }

    // Must stay the first member: the paths below are built from it in declaration order.
    TempFolder folder;
    std::wstring programDir = folder.File(L"Glowdex");
    std::wstring target = programDir + L"\\Glowdex.exe";
    std::wstring link = folder.File(L"Glowdex.lnk");
};

TEST_F(ShortcutTest, SavesEveryPropertyGiven) {
    ASSERT_TRUE(CreateShortcut(link.c_str(), target.c_str(), (programDir + L"\\").c_str(), L"/tray --quiet",
                               SW_SHOWMINNOACTIVE, target.c_str(), 3));

    LinkProperties read;
    ASSERT_TRUE(ReadLink(link, &read));
    // Paths are compared without regard to case, whereas the arguments must match exactly.
    EXPECT_EQ(lstrcmpiW(read.path.c_str(), target.c_str()), 0) << testing::PrintToString(read.path);
    EXPECT_EQ(lstrcmpiW(read.workingDir.c_str(), (programDir + L"\\").c_str()), 0)
        << testing::PrintToString(read.workingDir);
    EXPECT_EQ(read.arguments, L"/tray --quiet");
    EXPECT_EQ(lstrcmpiW(read.iconPath.c_str(), target.c_str()), 0) << testing::PrintToString(read.iconPath);
    EXPECT_EQ(read.iconIndex, 3);
    EXPECT_EQ(ReadShowCommand(link), SW_SHOWMINNOACTIVE);
}

TEST_F(ShortcutTest, NullArgumentsGiveAShortcutWithoutArguments) {
    ASSERT_TRUE(
        CreateShortcut(link.c_str(), target.c_str(), programDir.c_str(), nullptr, SW_SHOWNORMAL, target.c_str(), 0));
    LinkProperties read;
    ASSERT_TRUE(ReadLink(link, &read));
    EXPECT_EQ(read.arguments, L"");
    EXPECT_EQ(ReadShowCommand(link), SW_SHOWNORMAL);
}

TEST_F(ShortcutTest, ComAlreadyInitialisedOnTheThreadGivesFalseAndNoFile) {
    // S_OK rather than S_FALSE proves that no earlier test left COM initialised on this thread.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_FALSE(
        CreateShortcut(link.c_str(), target.c_str(), programDir.c_str(), nullptr, SW_SHOWNORMAL, target.c_str(), 0));
    EXPECT_FALSE(FileExists(link));
    CoUninitialize();
    // The caller's single CoUninitialize ended COM on the thread: the refusal left no count behind.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST_F(ShortcutTest, LinkInAMissingFolderFailsAtSave) {
    // The Missing folder is never created, so the link has no parent folder to be saved in.
    const std::wstring nowhere = folder.File(L"Missing\\Glowdex.lnk");
    EXPECT_FALSE(
        CreateShortcut(nowhere.c_str(), target.c_str(), programDir.c_str(), nullptr, SW_SHOWNORMAL, target.c_str(), 0));
    EXPECT_FALSE(FileExists(nowhere));
}

TEST_F(ShortcutTest, RefusedPropertyGivesFalseAndNoFile) {
    // The shell-link object refuses a null target (E_INVALIDARG); the only setter failure it can be made to give.
    EXPECT_FALSE(CreateShortcut(link.c_str(), nullptr, programDir.c_str(), nullptr, SW_SHOWNORMAL, target.c_str(), 0));
    EXPECT_FALSE(FileExists(link));
}

TEST_F(ShortcutTest, ReleasesComSoTheThreadCanInitialiseItAgain) {
    ASSERT_TRUE(
        CreateShortcut(link.c_str(), target.c_str(), programDir.c_str(), nullptr, SW_SHOWNORMAL, target.c_str(), 0));
    // S_FALSE here would mean that CreateShortcut had left its own initialisation open.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
