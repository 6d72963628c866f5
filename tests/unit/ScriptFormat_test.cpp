// Reading install scripts: document shape, keywords, numbers and element texts.
#include "engine/ScriptFormat.h"

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Scripts are loaded with the parser's defaults, so comments and blank text are dropped here too.
pugi::xml_document Parse(const char* xml) {
    // The returned document owns every node, so callers keep it in a local for as long as they use
    // handles into it. A document cannot be copied; handing it back relies on it being movable.
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(xml, pugi::parse_default);
    // A failed parse is recorded without stopping, since ASSERT_TRUE needs a function that returns
    // void. The test then goes on with whatever was parsed, and the message quotes the script.
    EXPECT_TRUE(result) << result.description() << " in " << xml;
    return document;
}

// The first element child of List/Items, for the per-item cases.
pugi::xml_node FirstItem(const pugi::xml_document& script) {
    // The lookup is by name and yields a null node when Items or the item is missing, so a mistake
    // in a case's XML shows up as default values rather than a crash.
    return ScriptItems(script).child("item");
}

// One whole script with what should be read from it. The name becomes part of the test's name, so
// it has to be unique in the table and made of letters and digits.
struct ScriptCase {
    const char* name;
    const char* xml;
    // The value as declared, even when negative or larger than the number of items; 0 when it
    // cannot be found.
    int32_t total;
    bool hasInstallPath;
    int items;    // children of Items the parser kept
    int executed; // items the run carries out
};

// Lets googletest print the case by name in failure messages instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) {
    return os << c.name;
}

class ScriptShape : public testing::TestWithParam<ScriptCase> {};

// Checks the three lookups first, then walks the items twice: once by hand to count what the
// parser kept, once through ForEachExecutedItem to count what would run. The gap between both
// counts is the effect of the declared total.
TEST_P(ScriptShape, ReadsTotalInstallPathAndItems) {
    const ScriptCase& c = GetParam();
    const pugi::xml_document script = Parse(c.xml);

    EXPECT_EQ(DeclaredTotal(script), c.total);
    EXPECT_EQ(static_cast<bool>(InstallPathNode(script)), c.hasInstallPath);

    int items = 0;
    // Goes over siblings of every kind, not just elements, so text and CDATA count as well. A null
    // Items node has no first child, which makes the count 0.
    for (pugi::xml_node item = ScriptItems(script).first_child(); item; item = item.next_sibling())
        ++items;
    EXPECT_EQ(items, c.items);

    int executed = 0;
    // The callback never fails, so the walk has to report success even when the total is zero,
    // negative or beyond the end. The expected count is the total, held between 0 and the number
    // of items: -3 with two items runs 0, 5 with two items runs 2.
    EXPECT_TRUE(ForEachExecutedItem(ScriptItems(script), DeclaredTotal(script), [&](pugi::xml_node) {
        ++executed;
        return true;
    }));
    EXPECT_EQ(executed, c.executed);
}

// One item more than the total, so that the cut after the twelfth is visible. The n attributes let
// the early-stop test tell which items were visited.
const char kThirteenItems[] = "<List><operations total='12'/><Items>"
                              "<item n='1'/><item n='2'/><item n='3'/><item n='4'/><item n='5'/><item n='6'/>"
                              "<item n='7'/><item n='8'/><item n='9'/><item n='10'/><item n='11'/><item n='12'/>"
                              "<item n='13'/></Items></List>";

// Element and attribute names are matched with their case here, unlike keyword values: "items" or
// "Total" is simply not found. A comment between items is dropped by the parser and uses up none
// of the total, while stray text and CDATA are kept and each use up one: item, text, item under a
// total of 3 gives three calls.
const ScriptCase kScripts[] = {
    {"OperationsBeforeItems",
     "<List><install_path type='PROGRAM_FILES'>Glowdex</install_path><operations total='2'><!-- two --></operations>"
     "<Items><item operation='create_dir'>A</item><item operation='back_dir'>A</item></Items></List>",
     2, true, 2, 2},
    {"OperationsAfterItems",
     "<List><Items><item operation='create_dir'>A</item><item operation='back_dir'>A</item></Items>"
     "<operations total='2'/><install_path type='PROGRAM_FILES'>Glowdex</install_path></List>",
     2, true, 2, 2},
    {"RootNotList",
     "<Script><install_path type='PROGRAM_FILES'>Glowdex</install_path><operations total='1'/>"
     "<Items><item operation='create_dir'>A</item></Items></Script>",
     0, false, 0, 0},
    {"TwelveOfThirteen", kThirteenItems, 12, false, 13, 12},
    {"NoOperations",
     "<List><install_path type='PROGRAM_FILES'>Glowdex</install_path><Items><item/><item/></Items></List>", 0, true, 2,
     0},
    {"NegativeTotal", "<List><operations total='-3'/><Items><item/><item/></Items></List>", -3, false, 2, 0},
    {"TotalBeyondItems", "<List><operations total='5'/><Items><item/><item/></Items></List>", 5, false, 2, 2},
    {"FirstOperationsCounts",
     "<List><operations total='1'/><operations total='2'/><Items><item/><item/></Items></List>", 1, false, 2, 1},
    {"LowerCaseItems", "<List><operations total='2'/><items><item/><item/></items></List>", 2, false, 0, 0},
    {"LowerCaseTotal", "<List><operations Total='2'/><Items><item/><item/></Items></List>", 0, false, 2, 0},
    {"NoItems", "<List><operations total='2'/></List>", 2, false, 0, 0},
    {"CommentBetweenItems", "<List><operations total='3'/><Items><item/><!-- note --><item/></Items></List>", 3, false,
     2, 2},
    {"StrayTextIsAnItem", "<List><operations total='3'/><Items><item/> stray <item/></Items></List>", 3, false, 3, 3},
    {"CdataIsAnItem", "<List><operations total='3'/><Items><item/><![CDATA[x]]><item/></Items></List>", 3, false, 3, 3},
    {"AnyElementNameIsAnItem", "<List><operations total='2'/><Items><file/><item/></Items></List>", 2, false, 2, 2},
};

// Names each test after its case rather than its index, so a filter or a failure report points
// straight at the row.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptShape, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// The total of 12 would allow more, so only the callback's result can end this walk at the third
// item.
TEST(ScriptWalk, StopsWhenAnItemFails) {
    const pugi::xml_document script = Parse(kThirteenItems);
    std::vector<std::string> visited;
    // The item is recorded before the decision, so the failing one is in the list too: sizes 1 and
    // 2 continue, size 3 returns false, and that false becomes the result of the whole walk.
    EXPECT_FALSE(ForEachExecutedItem(ScriptItems(script), 12, [&](pugi::xml_node item) {
        visited.push_back(item.attribute("n").value());
        return visited.size() < 3;
    }));
    EXPECT_EQ(visited, (std::vector<std::string>{"1", "2", "3"}));
}

// A null node stands for a script without Items. Having nothing to do counts as success, even with
// a total of 5.
TEST(ScriptWalk, EmptyItemsNodeRunsNothing) {
    int executed = 0;
    EXPECT_TRUE(ForEachExecutedItem(pugi::xml_node(), 5, [&](pugi::xml_node) {
        ++executed;
        return true;
    }));
    EXPECT_EQ(executed, 0);
}

// The item is given as complete XML, so that a case can also vary the attribute's name or leave it
// out.
struct OperationCase {
    const char* item;
    Operation expected;
};

std::ostream& operator<<(std::ostream& os, const OperationCase& c) {
    return os << c.item;
}

class ItemOperationKeyword : public testing::TestWithParam<OperationCase> {};

// Wraps the element in the smallest script that FirstItem can find its way through, then compares
// the keyword read from it.
TEST_P(ItemOperationKeyword, MatchesWholeValueIgnoringCase) {
    const std::string xml = std::string("<List><Items>") + GetParam().item + "</Items></List>";
    const pugi::xml_document script = Parse(xml.c_str());
    EXPECT_EQ(ItemOperation(FirstItem(script)), GetParam().expected);
}

// Trailing blanks are significant, so 'copy_file ' is no match, and neither a shorter nor a longer
// word passes for the keyword. Case is ignored in the value only: an attribute spelled Operation
// counts as missing. Whatever is not recognised reads as Operation::None.
INSTANTIATE_TEST_SUITE_P(Keywords, ItemOperationKeyword,
                         testing::Values(OperationCase{"<item operation='create_dir'/>", Operation::CreateDir},
                                         OperationCase{"<item operation='back_dir'/>", Operation::BackDir},
                                         OperationCase{"<item operation='copy_file'/>", Operation::CopyPayload},
                                         OperationCase{"<item operation='delete_reg'/>", Operation::DeleteReg},
                                         OperationCase{"<item operation='write_reg'/>", Operation::WriteReg},
                                         OperationCase{"<item operation='create_link'/>", Operation::CreateLink},
                                         OperationCase{"<item operation='COPY_FILE'/>", Operation::CopyPayload},
                                         OperationCase{"<item operation='Copy_File'/>", Operation::CopyPayload},
                                         OperationCase{"<item operation='copy_file '/>", Operation::None},
                                         OperationCase{"<item operation='copy'/>", Operation::None},
                                         OperationCase{"<item operation='copy_files'/>", Operation::None},
                                         OperationCase{"<item operation=''/>", Operation::None},
                                         OperationCase{"<item/>", Operation::None},
                                         OperationCase{"<item Operation='copy_file'/>", Operation::None}));

// Both attributes are checked on the same element, so each row also shows that one is read
// independently of the other.
struct InstallPathCase {
    const char* element;
    BaseFolder type;
    bool changed;
};

std::ostream& operator<<(std::ostream& os, const InstallPathCase& c) {
    return os << c.element;
}

class InstallPathAttributes : public testing::TestWithParam<InstallPathCase> {};

// The element sits directly under List, where InstallPathNode looks for it.
TEST_P(InstallPathAttributes, ReadsTypeAndChanged) {
    const std::string xml = std::string("<List>") + GetParam().element + "</List>";
    const pugi::xml_document script = Parse(xml.c_str());
    EXPECT_EQ(InstallPathType(InstallPathNode(script)), GetParam().type);
    EXPECT_EQ(InstallPathChanged(InstallPathNode(script)), GetParam().changed);
}

// The double backslash is C++ escaping; the XML holds a single one, and the extra characters turn
// a known type into Other. In the same way 'yes please' is not yes. A missing or differently
// spelled attribute gives Other and unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keywords, InstallPathAttributes,
    testing::Values(
        InstallPathCase{"<install_path type='PROGRAM_FILES' changed='yes'>G</install_path>", BaseFolder::ProgramFiles,
                        true},
        InstallPathCase{"<install_path type='application_data'>G</install_path>", BaseFolder::ApplicationData, false},
        InstallPathCase{"<install_path type='Windows_Dir' changed='YES'/>", BaseFolder::WindowsDir, true},
        InstallPathCase{"<install_path type='INSTALL_PATH' changed='no'>G</install_path>", BaseFolder::InstallPath,
                        false},
        InstallPathCase{"<install_path type='PROGRAM_FILES\\x' changed='yes please'/>", BaseFolder::Other, false},
        InstallPathCase{"<install_path Type='PROGRAM_FILES' Changed='yes'/>", BaseFolder::Other, false},
        InstallPathCase{"<install_path/>", BaseFolder::Other, false}));

// Covers scripts without install_path, where the lookup hands on a null node. Sharing the
// fixture's name is fine, because the parameterised tests are registered with the prefix
// Keywords/.
TEST(InstallPathAttributes, MissingElementReadsAsOtherAndUnchanged) {
    EXPECT_EQ(InstallPathType(pugi::xml_node()), BaseFolder::Other);
    EXPECT_FALSE(InstallPathChanged(pugi::xml_node()));
}

// The shorter and the longer word guard against comparing just a common prefix, in either
// direction.
TEST(Keyword, ComparesWholeValuesAndRejectsNull) {
    EXPECT_TRUE(KeywordEquals("Yes", "yes"));
    EXPECT_FALSE(KeywordEquals("ye", "yes"));
    EXPECT_FALSE(KeywordEquals("yess", "yes"));
    EXPECT_FALSE(KeywordEquals(nullptr, "yes"));
    // Only ASCII letters fold: the bytes of other characters compare as they are.
    EXPECT_FALSE(KeywordEquals("\xC9", "\xE9"));
}

// The value has to be the placeholder and nothing more, dollar signs included, though its case is
// free. A path that merely starts with it, or a leading blank, is left as ordinary text.
TEST(Placeholder, OnlyTheWholeValueIsSubstituted) {
    EXPECT_TRUE(IsInstallPathPlaceholder("$INSTALL_PATH$"));
    EXPECT_TRUE(IsInstallPathPlaceholder("$install_path$"));
    EXPECT_FALSE(IsInstallPathPlaceholder("$INSTALL_PATH$\\bin"));
    EXPECT_FALSE(IsInstallPathPlaceholder(" $INSTALL_PATH$"));
    EXPECT_FALSE(IsInstallPathPlaceholder("INSTALL_PATH"));
    EXPECT_FALSE(IsInstallPathPlaceholder("EXE_NAME"));
    EXPECT_FALSE(IsInstallPathPlaceholder(""));
}

// The same text is read both ways, because the two readers differ in where they clamp and in what
// a minus sign does.
struct NumberCase {
    const char* text;
    int32_t asSigned;
    uint32_t asUnsigned;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
    return os << '"' << (c.text ? c.text : "(null)") << '"';
}

class DecimalNumber : public testing::TestWithParam<NumberCase> {};

// The expected values are those of a 32-bit long, as on Windows; where long has 64 bits, the C
// functions themselves would clamp much later.
TEST_P(DecimalNumber, ReadsLikeStrtolAndStrtoulOn32Bits) {
    const char* text = GetParam().text;
    EXPECT_EQ(ReadSigned(text), GetParam().asSigned);
    EXPECT_EQ(ReadUnsigned(text), GetParam().asUnsigned);
}

// Signed values clamp to the limits of int32_t. Unsigned ones negate modulo 2^32 after a minus: -7
// gives 4294967296 - 7 = 4294967289, and -4294967295 gives 1. Once the digits alone exceed
// 4294967295 the result is that maximum, with or without a minus. Reading stops at the first
// character that is no decimal digit, so 0x10 is 0. The literal "\xA0" "5" is split because a hex
// escape would otherwise swallow the 5.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecimalNumber,
    testing::Values(NumberCase{nullptr, 0, 0u}, NumberCase{"", 0, 0u}, NumberCase{"42", 42, 42u},
                    NumberCase{" \t\r\n\v\f42", 42, 42u}, NumberCase{"+7", 7, 7u}, NumberCase{"-7", -7, 4294967289u},
                    NumberCase{"12abc", 12, 12u}, NumberCase{"007", 7, 7u}, NumberCase{"0x10", 0, 0u},
                    NumberCase{"abc", 0, 0u}, NumberCase{"- 5", 0, 0u}, NumberCase{"-", 0, 0u},
                    NumberCase{"+-1", 0, 0u},
                    NumberCase{"\xA0"
                               "5",
                               0, 0u},
                    NumberCase{"2147483647", INT32_MAX, 2147483647u}, NumberCase{"2147483648", INT32_MAX, 2147483648u},
                    NumberCase{"-2147483648", INT32_MIN, 2147483648u},
                    NumberCase{"-2147483649", INT32_MIN, 2147483647u}, NumberCase{"-1", -1, 4294967295u},
                    NumberCase{"4294967295", INT32_MAX, 4294967295u}, NumberCase{"4294967296", INT32_MAX, 4294967295u},
                    NumberCase{"-4294967295", INT32_MIN, 1u}, NumberCase{"-4294967296", INT32_MIN, 4294967295u},
                    NumberCase{"99999999999999999999999", INT32_MAX, 4294967295u},
                    NumberCase{"-99999999999999999999999", INT32_MIN, 4294967295u}));

// The expected id has the 16-bit width that remains after the upper half of the number is dropped.
struct PayloadIdCase {
    const char* item;
    uint16_t expected;
};

std::ostream& operator<<(std::ostream& os, const PayloadIdCase& c) {
    return os << c.item;
}

class ItemPayload : public testing::TestWithParam<PayloadIdCase> {};

// The attribute's number is cut to 16 bits rather than clamped or refused when it is too large.
TEST_P(ItemPayload, UsesLowSixteenBitsOfResourceId) {
    const std::string xml = std::string("<List><Items>") + GetParam().item + "</Items></List>";
    const pugi::xml_document script = Parse(xml.c_str());
    EXPECT_EQ(ItemPayloadId(FirstItem(script)), GetParam().expected);
}

// 65636 - 65536 = 100, so two different numbers can name the same payload, and -1 becomes 65535.
// An id of 0 may come from 65536 as well as from a missing attribute; the result alone does not
// tell them apart.
INSTANTIATE_TEST_SUITE_P(Ids, ItemPayload,
                         testing::Values(PayloadIdCase{"<item resource_id='100'/>", 100},
                                         PayloadIdCase{"<item resource_id='65636'/>", 100},
                                         PayloadIdCase{"<item resource_id='65536'/>", 0},
                                         PayloadIdCase{"<item resource_id='-1'/>", 65535},
                                         PayloadIdCase{"<item resource_id=' 101 '/>", 101}, PayloadIdCase{"<item/>", 0},
                                         PayloadIdCase{"<item id='100'/>", 0}));

// The expected text is never null: an element without text gives "".
struct TextCase {
    const char* item;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.item;
}

class ItemText : public testing::TestWithParam<TextCase> {};

// Compares characters, not pointers, since the text belongs to the parsed document.
TEST_P(ItemText, IsTheFirstTextOrCdataChild) {
    const std::string xml = std::string("<List><Items>") + GetParam().item + "</Items></List>";
    const pugi::xml_document script = Parse(xml.c_str());
    EXPECT_STREQ(ElementText(FirstItem(script)), GetParam().expected);
}

// Blanks around a name are kept, and entities arrive already decoded. Text inside a child element
// is not searched: with sub in front, the result is the tail that follows it, and with sub alone
// it is empty.
INSTANTIATE_TEST_SUITE_P(Texts, ItemText,
                         testing::Values(TextCase{"<item>tool.exe</item>", "tool.exe"}, TextCase{"<item/>", ""},
                                         TextCase{"<item>  spaced name </item>", "  spaced name "},
                                         TextCase{"<item><![CDATA[a<b&c]]></item>", "a<b&c"},
                                         TextCase{"<item>a &amp; b</item>", "a & b"},
                                         TextCase{"<item><!-- note -->name</item>", "name"},
                                         TextCase{"<item><sub>inner</sub>tail</item>", "tail"},
                                         TextCase{"<item><sub>inner</sub></item>", ""}));

// A null node gives an empty string, so callers can use the result without a null check.
TEST(ItemText, MissingNodeReadsAsEmpty) {
    EXPECT_STREQ(ElementText(pugi::xml_node()), "");
}

} // namespace
