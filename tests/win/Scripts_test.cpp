// The product's install scripts as the installer carries them: read back from this executable's own
// resources and checked for the mistakes that would stop or mislead a real installation.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "resources/resource.h"

namespace {

struct ScriptCase {
    UINT id;
    int32_t total;
    const char* baseType; // nullptr: the script has no install_path
    const char* folder;
    bool followsChosenFolder; // changed="yes": the run installs into the chosen folder
    UINT firstPayload;        // every copy_file names an id in [firstPayload, lastPayload]
    UINT lastPayload;
};

const ScriptCase kScripts[] = {
    {1, 54, "PROGRAM_FILES", "Glowdex", true, 100, 133},
    {2, 54, "PROGRAM_FILES", "Glowdex", true, 100, 133},
    {3, 54, "PROGRAM_FILES", "Glowdex", true, 100, 133},
    {4, 12, "WINDOWS_DIR", "", true, 100, 133},
    {5, 12, "WINDOWS_DIR", "", true, 100, 133},
    {6, 26, "PROGRAM_FILES", "Sly\\SlyControl2", true, 100, 133},
    {7, 7, "PROGRAM_FILES", "Perehvat\\RCPlugin", true, 100, 133},
    {8, 12, "PROGRAM_FILES", "MKey\\plugins", true, 100, 133},
    {9, 12, "PROGRAM_FILES", "Promixis\\Girder\\plugins", true, 100, 133},
    {10, 12, "PROGRAM_FILES", "Promixis\\Girder\\plugins", true, 100, 133},
    {11, 12, "PROGRAM_FILES", "Glowdex", true, 100, 133},
    {12, 10, "PROGRAM_FILES", "ProgDVB\\RemoteControl", true, 100, 133},
    {13, 12, "WINDOWS_DIR", "", true, 100, 133},
    {50, 124, "INSTALL_PATH", "Glowdex", false, 1003, 1119},
    {51, 69, nullptr, nullptr, false, 0, 0},
    {52, 26, "APPLICATION_DATA", "XBMC\\addons", false, 200, 211},
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << "script " << c.id;
}

const char kNimbrel[] = "SOFTWARE\\Nimbrel";
const char kNimbrelData[] = "SOFTWARE\\Nimbrel\\Data";

std::string Attr(pugi::xml_node item, const char* name) {
    return item.attribute(name).value();
}

// Registry key names compare without regard to case.
std::string KeyName(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

// Calls visit(item, position, depth) for each item in order: position counts from 1, depth is how
// many create_dir levels below the base folder the current folder is when the item runs. Returns the
// depth after the last item.
template <typename Visit> int WalkItems(const pugi::xml_document& script, Visit visit) {
    int position = 0;
    int depth = 0;
    for (pugi::xml_node item = ScriptItems(script).first_child(); item; item = item.next_sibling()) {
        visit(item, ++position, depth);
        const Operation operation = ItemOperation(item);
        if (operation == Operation::CreateDir)
            ++depth;
        else if (operation == Operation::BackDir)
            --depth;
    }
    return depth;
}

class ScriptTest : public ::testing::TestWithParam<ScriptCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadXmlResource(GetModuleHandleW(nullptr), GetParam().id, script_))
            << "script " << GetParam().id << " is missing or not well-formed";
    }

    pugi::xml_document script_;
};

TEST_P(ScriptTest, DeclaresEveryItemAndItsBaseFolder) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(DeclaredTotal(script_), c.total);
    // A declared count below the item count silently drops the last items.
    const pugi::xml_node items = ScriptItems(script_);
    int count = 0;
    for (pugi::xml_node item = items.first_child(); item; item = item.next_sibling())
        ++count;
    EXPECT_EQ(count, c.total);

    const pugi::xml_node installPath = InstallPathNode(script_);
    if (!c.baseType) {
        EXPECT_TRUE(installPath.empty());
        return;
    }
    ASSERT_FALSE(installPath.empty());
    EXPECT_STREQ(installPath.attribute("type").value(), c.baseType);
    EXPECT_STREQ(ElementText(installPath), c.folder);
    // The option scripts install into the folder the user accepted or typed on the options page;
    // their type and text only make the proposal. The skins follow it through INSTALL_PATH, and
    // the media centre's add-on must stay where the media centre looks for it.
    EXPECT_EQ(InstallPathChanged(installPath), c.followsChosenFolder);
}

TEST_P(ScriptTest, IsPlainAscii) {
    // ToWide decodes through the ANSI code page, so anything beyond ASCII differs between systems.
    std::unique_ptr<char[]> script;
    DWORD size = 0;
    ASSERT_TRUE(ReadPayload(GetModuleHandleW(nullptr), GetParam().id, script, size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(script.get());
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char b) { return b < 0x80; }));
}

TEST_P(ScriptTest, UsesOnlyTheVocabulary) {
    // Unknown operations and types are passed over without a word, so a typo would go unnoticed.
    WalkItems(script_, [](pugi::xml_node item, int position, int) {
        SCOPED_TRACE("item " + std::to_string(position));
        const Operation operation = ItemOperation(item);
        ASSERT_NE(operation, Operation::None) << Attr(item, "operation");
        const std::string type = Attr(item, "type");
        if (operation == Operation::DeleteReg) {
            EXPECT_EQ(Attr(item, "key"), "HKEY_CURRENT_USER");
            EXPECT_EQ(type, "REG_NAME");
        }
        if (operation == Operation::WriteReg) {
            EXPECT_EQ(Attr(item, "key"), "HKEY_CURRENT_USER");
            EXPECT_TRUE(type == "REG_DWORD" || type == "REG_TEXT" || type == "REG_SUBKEY") << type;
            if (type != "REG_SUBKEY") {
                const std::string replace = Attr(item, "replace");
                EXPECT_TRUE(replace == "yes" || replace == "no") << replace;
            }
        }
        if (operation == Operation::WriteReg && type == "REG_DWORD") {
            // A value without digits would be written as 0.
            const std::string value = Attr(item, "value");
            EXPECT_TRUE(!value.empty() && std::all_of(value.begin(), value.end(), [](char ch) {
                return ch >= '0' && ch <= '9';
            })) << value;
        }
        if (operation == Operation::CreateLink) {
            const std::string path = Attr(item, "path");
            EXPECT_TRUE(path == "STARTMENU_USER" || path == "DESKTOP") << path;
        }
    });
}

TEST_P(ScriptTest, CopiesPayloadsOfItsOwnRangeThatExist) {
    const ScriptCase& c = GetParam();
    WalkItems(script_, [&c](pugi::xml_node item, int position, int) {
        if (ItemOperation(item) != Operation::CopyPayload)
            return;
        SCOPED_TRACE("item " + std::to_string(position) + ": " + ElementText(item));
        const UINT id = ItemPayloadId(item);
        EXPECT_GE(id, c.firstPayload);
        EXPECT_LE(id, c.lastPayload);
        EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_PACKED_PAYLOAD)),
                  nullptr)
            << "payload " << id << " is not in the executable";
        EXPECT_STRNE(ElementText(item), "");
    });
}

TEST_P(ScriptTest, LeavesEveryFolderItEnters) {
    const int endDepth = WalkItems(script_, [](pugi::xml_node item, int position, int depth) {
        SCOPED_TRACE("item " + std::to_string(position) + ": " + ElementText(item));
        const Operation operation = ItemOperation(item);
        // back_dir leaves one level, so a create_dir of "a\b" would leave the script one level deep.
        if (operation == Operation::CreateDir) {
            EXPECT_EQ(std::string(ElementText(item)).find('\\'), std::string::npos);
        }
        if (operation == Operation::BackDir) {
            EXPECT_GT(depth, 0) << "back_dir above the base folder";
        }
    });
    EXPECT_EQ(endDepth, 0);
}

TEST_P(ScriptTest, WritesValuesOnlyIntoKeysThatExist) {
    // A value write never creates its key. Script 51 runs first in every plan and creates the two
    // Nimbrel keys; every other key must be created earlier in the same script.
    std::set<std::string> keys;
    if (GetParam().id != 51)
        keys = {KeyName(kNimbrel), KeyName(kNimbrelData)};
    WalkItems(script_, [&keys](pugi::xml_node item, int position, int) {
        if (ItemOperation(item) != Operation::WriteReg)
            return;
        SCOPED_TRACE("item " + std::to_string(position) + ": " + ElementText(item));
        const std::string subkey = Attr(item, "subkey");
        if (Attr(item, "type") == "REG_SUBKEY") {
            keys.insert(KeyName(subkey + "\\" + ElementText(item)));
            return;
        }
        EXPECT_EQ(keys.count(KeyName(subkey)), 1u) << subkey << " is written before it is created";
    });
}

TEST_P(ScriptTest, LinksToFilesItWroteIntoTheBaseFolder) {
    std::set<std::string> baseFiles;
    WalkItems(script_, [&baseFiles](pugi::xml_node item, int position, int depth) {
        const Operation operation = ItemOperation(item);
        if (operation == Operation::CopyPayload && depth == 0)
            baseFiles.insert(ElementText(item));
        if (operation != Operation::CreateLink)
            return;
        SCOPED_TRACE("item " + std::to_string(position) + ": " + ElementText(item));
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(baseFiles.count(ElementText(item)), 1u) << "the shortcut's target is not installed there";
    });
}

std::string ScriptName(const ::testing::TestParamInfo<ScriptCase>& info) {
    return "Script" + std::to_string(info.param.id);
}

INSTANTIATE_TEST_SUITE_P(Product, ScriptTest, ::testing::ValuesIn(kScripts), ScriptName);

pugi::xml_document LoadScript(UINT id) {
    pugi::xml_document script;
    EXPECT_TRUE(LoadXmlResource(GetModuleHandleW(nullptr), id, script));
    return script;
}

TEST(ProgramScripts, InstallTheProgramWhereTheFinishPageAndTheRegistryExpectIt) {
    for (UINT id : {1u, 2u, 3u}) {
        SCOPED_TRACE("script " + std::to_string(id));
        const pugi::xml_document script = LoadScript(id);
        bool programCopied = false;
        bool installPathStored = false;
        std::set<std::string> links;
        WalkItems(script, [&](pugi::xml_node item, int, int depth) {
            const Operation operation = ItemOperation(item);
            const std::string text = ElementText(item);
            // The finish page starts <install folder>\Glowdex.exe.
            if (operation == Operation::CopyPayload && depth == 0 && text == "Glowdex.exe")
                programCopied = ItemPayloadId(item) == 100;
            if (operation == Operation::WriteReg && text == "InstallPath") {
                installPathStored =
                    depth == 0 && Attr(item, "subkey") == kNimbrel && Attr(item, "type") == "REG_TEXT" &&
                    IsInstallPathPlaceholder(item.attribute("value").value()) && Attr(item, "replace") == "yes";
            }
            if (operation == Operation::CreateLink && Attr(item, "link_name") == "Glowdex" && text == "Glowdex.exe")
                links.insert(Attr(item, "path"));
        });
        EXPECT_TRUE(programCopied);
        EXPECT_TRUE(installPathStored);
        EXPECT_EQ(links, (std::set<std::string>{"DESKTOP", "STARTMENU_USER"}));
    }
}

TEST(DefaultSettingsScript, CreatesTheNimbrelKeysAndNeverOverwritesASetting) {
    const pugi::xml_document script = LoadScript(51);
    WalkItems(script, [](pugi::xml_node item, int position, int) {
        SCOPED_TRACE("item " + std::to_string(position) + ": " + ElementText(item));
        ASSERT_EQ(ItemOperation(item), Operation::WriteReg);
        const std::string subkey = Attr(item, "subkey");
        if (position == 1 || position == 2) {
            EXPECT_EQ(Attr(item, "type"), "REG_SUBKEY");
            EXPECT_EQ(subkey + "\\" + ElementText(item), position == 1 ? kNimbrel : kNimbrelData);
            return;
        }
        EXPECT_TRUE(subkey == kNimbrel || subkey == kNimbrelData) << subkey;
        // Settings migrated from Morvane are already there and must survive.
        EXPECT_EQ(Attr(item, "replace"), "no");
        EXPECT_FALSE(IsInstallPathPlaceholder(item.attribute("value").value()));
    });
}

TEST(SkinsScript, NumbersEachPayloadAfterTheItemThatWritesIt) {
    const pugi::xml_document script = LoadScript(50);
    int copies = 0;
    WalkItems(script, [&copies](pugi::xml_node item, int position, int) {
        if (ItemOperation(item) != Operation::CopyPayload)
            return;
        ++copies;
        EXPECT_EQ(ItemPayloadId(item), 1000u + position) << "item " << position << ": " << ElementText(item);
    });
    EXPECT_EQ(copies, 19 * 4 + 1); // four files per skin and the skin list
}

} // namespace
