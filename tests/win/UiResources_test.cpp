// The wizard's dialogs, icons and manifest as linked into an executable: every dialog builds with each
// of its controls in the right window class, the styles the frame relies on, and decodable icons.
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

INT_PTR CALLBACK InertDlgProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

struct Control {
    int id;
    const wchar_t* windowClass;
};

const std::vector<Control> kFrame = {{1, L"Button"}, {2, L"Button"}, {3, L"Button"}, {4, L"Static"}, {5, L"Static"},
                                     {6, L"Static"}, {7, L"Static"}, {8, L"Static"}, {9, L"Static"}, {10, L"Static"}};
const std::vector<Control> kChooser = {{-1, L"Static"}, {52, L"Static"}, {53, L"ComboBox"}, {1, L"Button"}};
const std::vector<Control> kWelcome = {{101, L"Static"}};
const std::vector<Control> kAgreement = {{201, L"RichEdit20W"}, {202, L"Button"}};
const std::vector<Control> kOptions = {{301, L"Static"}, {302, L"ComboBox"}, {303, L"Button"}, {304, L"Button"},
                                       {305, L"Button"}, {306, L"Edit"},     {307, L"Button"}, {308, L"Button"}};
const std::vector<Control> kProgress = {{401, L"msctls_progress32"}, {402, L"RichEdit20W"}};
const std::vector<Control> kFinish = {{501, L"Button"}, {502, L"Button"}};

// Pages stay hidden until the frame has placed them, and take part in the frame's tabbing.
const DWORD kPageStyles = WS_CHILD;
const DWORD kNotPageStyles = WS_VISIBLE | WS_CAPTION;

struct DialogCase {
    const char* name;
    int id;
    bool page;       // a child dialog placed into the frame
    DWORD styles;    // all of these
    DWORD notStyles; // none of these
    const std::vector<Control>& controls;
};

const DialogCase kDialogs[] = {
    {"frame", 10, false, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_CHILD, kFrame},
    // No system menu: the chooser has no close box and is left only by Select.
    {"language chooser", 50, false, WS_POPUP | WS_CAPTION, WS_SYSMENU | WS_CHILD, kChooser},
    {"welcome page", 100, true, kPageStyles, kNotPageStyles, kWelcome},
    {"agreement page", 200, true, kPageStyles, kNotPageStyles, kAgreement},
    {"options page", 300, true, kPageStyles, kNotPageStyles, kOptions},
    {"progress page", 400, true, kPageStyles, kNotPageStyles, kProgress},
    {"finish page", 500, true, kPageStyles, kNotPageStyles, kFinish},
};

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

class UiResources : public testing::Test {
protected:
    // What the installer does before its first dialog: the RichEdit classes and the common controls.
    static void SetUpTestSuite() {
        richEdit_ = LoadLibraryW(L"riched32.dll");
        InitCommonControls();
    }
    static void TearDownTestSuite() { FreeLibrary(richEdit_); }

    void TearDown() override {
        if (frame_)
            DestroyWindow(frame_); // also destroys a page made inside it
    }

    HWND Create(int id, HWND parent) {
        return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), parent, InertDlgProc, 0);
    }

    static HMODULE richEdit_;
    HWND frame_ = nullptr;
};
HMODULE UiResources::richEdit_ = nullptr;

TEST_F(UiResources, DialogsHaveTheirControlsAndStyles) {
    ASSERT_NE(richEdit_, nullptr);
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.name);
        if (!frame_)
            frame_ = Create(10, nullptr);
        ASSERT_NE(frame_, nullptr) << GetLastError();
        HWND dialog = c.id == 10 ? frame_ : Create(c.id, c.page ? frame_ : nullptr);
        ASSERT_NE(dialog, nullptr) << GetLastError();

        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
        EXPECT_EQ(style & c.styles, c.styles) << std::hex << style;
        EXPECT_EQ(style & c.notStyles, 0u) << std::hex << style;
        if (c.page) {
            EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
        }

        for (const Control& control : c.controls) {
            HWND item = GetDlgItem(dialog, control.id);
            ASSERT_NE(item, nullptr) << "control " << control.id;
            EXPECT_EQ(CompareStringOrdinal(ClassOf(item).c_str(), -1, control.windowClass, -1, TRUE), CSTR_EQUAL)
                << "control " << control.id;
        }
        if (dialog != frame_)
            DestroyWindow(dialog);
    }
}

// "#101" in the frame's header and in the chooser names icon group 101, which must be found and shown.
TEST_F(UiResources, HeaderIconsShowIconGroup101) {
    frame_ = Create(10, nullptr);
    HWND chooser = Create(50, nullptr);
    ASSERT_TRUE(frame_ && chooser);
    EXPECT_NE(SendDlgItemMessageW(frame_, 10, STM_GETICON, 0, 0), 0);
    EXPECT_NE(SendDlgItemMessageW(chooser, -1, STM_GETICON, 0, 0), 0);
    DestroyWindow(chooser);
}

// Each image of an icon group decodes to its stated size with 32-bit colour: the wizard's, and the
// uninstaller's, whose small images are stored as PNG.
TEST_F(UiResources, IconGroupsHoldEverySize) {
    struct Group {
        HMODULE module;
        int id;
        std::vector<int> sizes;
    };
    const HMODULE uninstaller = LoadLibraryExW(L"Z:" GLOWDEX_UNINSTALL_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(uninstaller, nullptr) << GetLastError();
    const HMODULE wizard = GetModuleHandleW(nullptr);
    const Group groups[] = {
        {wizard, 100, {256, 48, 32, 16}}, {wizard, 101, {96, 48}}, {uninstaller, 601, {16, 32, 48}}};
#pragma pack(push, 2)
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    for (const Group& group : groups) {
        const HMODULE self = group.module;
        SCOPED_TRACE("icon group " + std::to_string(group.id));
        HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(group.id), RT_GROUP_ICON);
        ASSERT_NE(info, nullptr);
        const BYTE* directory = static_cast<const BYTE*>(LockResource(LoadResource(self, info)));
        ASSERT_NE(directory, nullptr);
        WORD count = 0;
        memcpy(&count, directory + 4, sizeof count);
        ASSERT_EQ(count, group.sizes.size());
        for (size_t i = 0; i < count; ++i) {
            GroupEntry entry;
            memcpy(&entry, directory + 6 + i * sizeof entry, sizeof entry);
            const int size = entry.width ? entry.width : 256;
            SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
            EXPECT_EQ(size, group.sizes[i]);
            EXPECT_EQ(entry.bitCount, 32);

            HRSRC imageInfo = FindResourceW(self, MAKEINTRESOURCEW(entry.id), RT_ICON);
            ASSERT_NE(imageInfo, nullptr);
            BYTE* image = static_cast<BYTE*>(LockResource(LoadResource(self, imageInfo)));
            HICON icon = CreateIconFromResourceEx(image, SizeofResource(self, imageInfo), TRUE, 0x00030000, size, size,
                                                  LR_DEFAULTCOLOR);
            ASSERT_NE(icon, nullptr);
            ICONINFO parts{};
            ASSERT_TRUE(GetIconInfo(icon, &parts));
            BITMAP colour{};
            ASSERT_NE(parts.hbmColor, nullptr);
            GetObjectW(parts.hbmColor, sizeof colour, &colour);
            EXPECT_EQ(colour.bmWidth, size);
            EXPECT_EQ(colour.bmHeight, size);
            DeleteObject(parts.hbmColor);
            DeleteObject(parts.hbmMask);
            DestroyIcon(icon);
        }
    }
    FreeLibrary(uninstaller);
}

// The manifest is there, for this build's architecture, and it took effect: the buttons are those of
// Common Controls 6 (only they answer BCM_GETIDEALSIZE).
TEST_F(UiResources, ManifestActivatesCommonControls6) {
    const HMODULE self = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(info, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(self, info))),
                               SizeofResource(self, info));
#ifdef _WIN64
    EXPECT_NE(manifest.find(R"(processorArchitecture="amd64")"), std::string::npos);
#else
    EXPECT_NE(manifest.find(R"(processorArchitecture="x86")"), std::string::npos);
#endif
    EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos);

    frame_ = Create(10, nullptr);
    ASSERT_NE(frame_, nullptr);
    SIZE ideal{};
    EXPECT_TRUE(SendDlgItemMessageW(frame_, 2, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
}

// The manifest declares DPI awareness where Windows' own reader of application settings finds it:
// per-monitor version 2, else the system DPI. A wrong namespace or element name would leave the
// installer DPI-unaware, stretched as a bitmap on a high-DPI screen, with nothing else failing.
TEST(UiManifest, DeclaresPerMonitorDpiAwarenessWithSystemFallback) {
    struct Setting {
        const wchar_t* nameSpace;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Setting settings[] = {
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, System"},
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true"},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(testing::Message() << setting.name);
        wchar_t value[64] = L"";
        SIZE_T written = 0;
        ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr, setting.nameSpace, setting.name, value, 64, &written))
            << GetLastError();
        EXPECT_STREQ(value, setting.value);
    }
}

} // namespace
