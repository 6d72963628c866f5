// The wizard's window-free rules: the version check, language texts, keys, plans and folders.
#include <gtest/gtest.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <utility>

#include "product/LangText.h"
#include "tests/unit/FolderRuleCases.h"
#include "wizard/VersionRule.h"
#include "wizard/WizardRules.h"

namespace {

TEST(VersionRule, AcceptsXpFromServicePack2AndEverythingNewer) {
    struct Case {
        uint32_t major, minor, servicePack;
        bool supported;
    } cases[] = {
        {5, 1, 0, false}, {5, 1, 1, false}, {5, 1, 2, true}, {5, 1, 3, true}, {5, 0, 1, false},
        {5, 0, 4, true},  {5, 2, 0, true},  {6, 0, 0, true}, {6, 1, 0, true}, {10, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSupportedWindows(c.major, c.minor, c.servicePack), c.supported)
            << c.major << "." << c.minor << " SP" << c.servicePack;
}

// A language table in the layout make_lang_table.py writes: "GLT1", then id, length and bytes.
std::string Table(std::initializer_list<std::pair<int, std::string>> items) {
    std::string table = "GLT1";
    for (const auto& item : items) {
        const size_t length = item.second.size();
        for (size_t field : {static_cast<size_t>(item.first), length}) {
            table += static_cast<char>(field & 0xFF);
            table += static_cast<char>(field >> 8 & 0xFF);
        }
        table += item.second;
    }
    return table;
}

std::string Find(const std::string& table, int32_t id) {
    const LangBytes found =
        FindLangBytes(LangTable{reinterpret_cast<const unsigned char*>(table.data()), table.size()}, id);
    return std::string(found.bytes, found.length);
}

const std::string kLongText(2000, 'x'); // longer than 255 bytes, so its length has a high byte

const std::string kLangTable = Table({{1, "Back"},
                                      {7, "<raw>"},
                                      {260, "first\n    second"},
                                      {362, "IR only "},
                                      {401, ""},
                                      {660, kLongText},
                                      {1, "second Back"},
                                      {65535, "last"}});

TEST(LangLookup, FindsTheFirstItemWithTheId) {
    struct Case {
        int32_t id;
        std::string text;
    } cases[] = {
        {1, "Back"},       {7, "<raw>"},    {260, "first\n    second"},
        {362, "IR only "}, {401, ""},       {660, kLongText},
        {65535, "last"},   {999, ""},       {0, ""},
        {-1, ""},          {65536 + 1, ""}, // ids are 16 bits: 65537 is not 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(kLangTable, c.id), c.text) << c.id;
}

// Whatever is wrong with a table, no id finds anything in it, not even one before the damage.
TEST(LangLookup, DamagedTableFindsNothing) {
    const std::string intact = Table({{1, "Back"}, {2, "Next"}});
    ASSERT_EQ(Find(intact, 1), "Back");
    struct Case {
        const char* name;
        std::string table;
    } cases[] = {
        {"empty", ""},
        {"cut in the signature", "GLT"},
        {"other signature", "GLT2" + intact.substr(4)},
        {"cut in the text", intact.substr(0, intact.size() - 1)},
        {"cut in an item's head", intact.substr(0, intact.size() - 5)},
        {"a byte after the last item", intact + '\0'},
        {"length past the end", Table({{1, "Back"}}) + std::string("\x02\x00\xFF\x00Next", 8)},
    };
    for (const Case& c : cases) {
        const LangTable table{reinterpret_cast<const unsigned char*>(c.table.data()), c.table.size()};
        EXPECT_FALSE(IsLangTable(table)) << c.name;
        EXPECT_EQ(Find(c.table, 1), "") << c.name;
    }
    EXPECT_TRUE(IsLangTable(LangTable{reinterpret_cast<const unsigned char*>(intact.data()), intact.size()}));
    EXPECT_TRUE(IsLangTable(LangTable{reinterpret_cast<const unsigned char*>("GLT1"), 4})); // no items
    EXPECT_FALSE(IsLangTable(LangTable{}));
    EXPECT_STREQ(FindLangBytes(LangTable{}, 1).bytes, "");
}

std::u16string Decode(const std::string& bytes, LangIndex language, int capacity = kLangTextCapacity,
                      bool* ok = nullptr) {
    std::u16string out(static_cast<size_t>(capacity), u'#');
    bool result = DecodeLangBytes(bytes.data(), bytes.size(), language, &out[0], capacity);
    if (ok)
        *ok = result;
    return std::u16string(out.c_str());
}

TEST(LangDecode, RussianIsWindows1251OnAnySystem) {
    // "Установить" and "ПерехватЪ" in Windows-1251, and the punctuation row of the code page.
    EXPECT_EQ(Decode("\xD3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xFC", kLangRussian), u"Установить");
    EXPECT_EQ(Decode("\xCF\xE5\xF0\xE5\xF5\xE2\xE0\xF2\xDA", kLangRussian), u"ПерехватЪ");
    EXPECT_EQ(Decode("\xA8\xB8\xB9\x85\x96\x97\xAB\xBB", kLangRussian), u"Ёё№…–—«»");
}

TEST(LangDecode, TextThatDoesNotConvertOrFitBecomesEmpty) {
    struct Case {
        std::string bytes;
        LangIndex language;
        int capacity;
        std::u16string expected;
        bool ok;
    } cases[] = {
        {"Install", kLangEnglish, kLangTextCapacity, u"Install", true},
        {"caf\xE9", kLangEnglish, kLangTextCapacity, u"", false},              // English is 7-bit ASCII
        {"a\x98z", kLangRussian, kLangTextCapacity, u"", false},               // the one undefined byte of 1251
        {std::string("a\0z", 3), kLangEnglish, kLangTextCapacity, u"", false}, // no text holds a zero
        {"abcd", kLangEnglish, 5, u"abcd", true},                              // text and terminator just fit
        {"abcde", kLangEnglish, 5, u"", false},
        {"", kLangRussian, 1, u"", true},
        {std::string(kLangTextCapacity - 1, 'x'), kLangEnglish, kLangTextCapacity,
         std::u16string(kLangTextCapacity - 1, u'x'), true},
        {kLongText, kLangEnglish, kLangTextCapacity, u"", false},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(Decode(c.bytes, c.language, c.capacity, &ok), c.expected) << c.bytes.substr(0, 20);
        EXPECT_EQ(ok, c.ok) << c.bytes.substr(0, 20);
    }
}

TEST(FrameKeys, EnterPressesTheFocusedButtonOrNextAndEscapeCancelNeverADisabledOne) {
    struct Case {
        FrameKey key;
        bool focusOnButton, next, cancel;
        KeyTarget target;
    } cases[] = {
        // Enter on Back, Cancel or Select presses that button, not Next.
        {FrameKey::Enter, true, true, true, KeyTarget::FocusedButton},
        {FrameKey::Enter, true, false, false, KeyTarget::FocusedButton},
        // Anywhere else it is the default button, Next, while that is enabled.
        {FrameKey::Enter, false, true, true, KeyTarget::Next},
        {FrameKey::Enter, false, false, true, KeyTarget::None},
        // Escape is Cancel wherever the focus is, and nothing while Cancel is disabled.
        {FrameKey::Escape, true, true, true, KeyTarget::Cancel},
        {FrameKey::Escape, false, true, true, KeyTarget::Cancel},
        {FrameKey::Escape, false, true, false, KeyTarget::None},
        {FrameKey::Other, true, true, true, KeyTarget::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetForKey(c.key, c.focusOnButton, c.next, c.cancel), c.target)
            << static_cast<int>(c.key) << c.focusOnButton << c.next << c.cancel;
}

TEST(Plan, ScriptsFollowTheOptionAndTheSkinsBox) {
    struct Case {
        int32_t option;
        bool skins;
        std::vector<uint16_t> scripts;
    } cases[] = {
        {1, true, {51, 50, 1, 52}}, {2, false, {51, 2, 52}}, {3, true, {51, 50, 3}},
        {7, false, {51, 7}},        {13, false, {51, 13}},
    };
    for (const Case& c : cases) {
        uint16_t scripts[4];
        int count = PlanScripts(c.option, c.skins, scripts);
        EXPECT_EQ(std::vector<uint16_t>(scripts, scripts + count), c.scripts) << c.option;
    }
    EXPECT_TRUE(OptionSuggestsCompanion(0));
    EXPECT_TRUE(OptionSuggestsCompanion(1));
    EXPECT_FALSE(OptionSuggestsCompanion(2));
    EXPECT_FALSE(OptionSuggestsCompanion(-1));
}

TEST(Folders, ComposedWithOneBackslashAndRefusedWhenTooLong) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* base;
        const wchar_t* tail;
        const wchar_t* expected;
    } cases[] = {
        {L"", L"C:\\Program Files", L"Glowdex", L"C:\\Program Files\\Glowdex"},
        {L"", L"C:\\Windows", L"", L"C:\\Windows\\"},
        {L"D:\\", nullptr, L"Nimbrel", L"D:\\Nimbrel"}, // a drive root keeps a single backslash
        {L"D:\\Apps", nullptr, L"Nimbrel", L"D:\\Apps\\Nimbrel"},
        {L"", nullptr, L"Glowdex", L"Glowdex"}, // nothing to separate from
    };
    for (const Case& c : cases) {
        wchar_t folder[260];
        wcscpy(folder, c.folder);
        EXPECT_TRUE(ComposeFolder(folder, 260, c.base, c.tail));
        EXPECT_STREQ(folder, c.expected);
    }

    std::wstring base(250, L'x');
    wchar_t folder[260] = L"kept";
    EXPECT_FALSE(ComposeFolder(folder, 260, base.c_str(), L"123456789")); // 250 + 1 + 9 = 260: no room
    EXPECT_STREQ(folder, L"kept");
    EXPECT_TRUE(ComposeFolder(folder, 260, base.c_str(), L"12345678")); // 259 fits
    EXPECT_EQ(std::wstring(folder).size(), 259u);
}

} // namespace

// The uninstaller removes only what lies in a folder below a drive's root, so the wizard installs
// into no root.
TEST(Folders, ADriveRootIsNoInstallFolder) {
    const struct {
        const wchar_t* folder;
        bool root;
    } cases[] = {{L"D:\\", true},
                 {L"d:", true},
                 {L"D:\\\\", true},
                 {L"D:/", true},
                 {L"D:\\ ", true},
                 {L"D:\\Glowdex", false},
                 {L"D:\\Glowdex\\", false},
                 {L"C:\\Windows\\", false},
                 {L"\\\\server\\share", false},
                 {L"", false},
                 {L"1:\\", false},
                 {L"Glowdex", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsDriveRoot(c.folder), c.root) << std::string(c.folder, c.folder + wcslen(c.folder));
}

// The wizard refuses every folder the uninstaller's planner would refuse, by the same table, and a
// drive root with its own reason.
TEST(Folders, TheWizardRefusesWhatTheUninstallerCouldNotRemove) {
    for (const FolderRuleCase& c : kFolderRuleCases) {
        const FolderRefusal refusal = RefuseFolder(c.utf16);
        EXPECT_EQ(refusal == FolderRefusal::None, c.plain) << c.utf8;
    }
    EXPECT_EQ(RefuseFolder(L"D:\\"), FolderRefusal::DriveRoot);
    EXPECT_EQ(RefuseFolder(L"D:\\Glowdex."), FolderRefusal::NotPlain);
}
