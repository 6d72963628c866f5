// The Programs and Features entry against a refused write: a first entry is whole or absent, and an
// earlier complete entry stays whatever fails.
#include "engine/ProgramsEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/MemoryRegistry.h"

namespace {

// Runs WriteProgramsEntry against a MemoryRegistry that refuses one chosen step, and checks what
// is left under the key. SetUp puts the registry into one of three earlier states and arms the
// refusal; the single parameterised test then writes kValues and judges the result by that state.
// A separate test without refusals pins the order and the stored form of the values.
const wchar_t kKey[] = L"Uninstall\\Glowdex";

// A null text marks a number, held in the third field. DisplayName stands first on purpose for
// these tests: finding it last in the registry proves that the writer reordered the list.
const std::vector<EntryValue> kValues = {{L"DisplayName", L"Glowdex", 0},
                                         {L"DisplayVersion", L"2.0", 0},
                                         {L"DisplayIcon", L"C:\\Home\\glowdex-uninstall.exe", 0},
                                         {L"UninstallString", L"\"C:\\Home\\glowdex-uninstall.exe\"", 0},
                                         {L"NoModify", nullptr, 1}};

// Complete has a DisplayName and Half lacks one; that value decides whether an earlier entry is
// kept or removed.
enum class Earlier { None, Complete, Half };

struct EntryCase {
    const char* name;
    Earlier earlier;
    const wchar_t* refused; // the value whose write fails; null: the key cannot even be made
};

std::wstring Text(const MemoryRegistry::Value* value) {
    std::wstring text;
    // Reads two bytes per character, low byte first, and drops every NUL, so the stored terminator
    // does not spoil comparisons. A null value gives an empty string, and an odd last byte is
    // ignored.
    for (size_t i = 0; value && i + 1 < value->data.size(); i += 2) {
        const wchar_t c = static_cast<wchar_t>(value->data[i] | (value->data[i + 1] << 8));
        if (c)
            text += c;
    }
    return text;
}

class ProgramsEntryTest : public ::testing::TestWithParam<EntryCase> {
protected:
    void SetUp() override {
        if (GetParam().earlier == Earlier::Complete) {
            reg.SetString(kKey, L"DisplayName", L"Glowdex");
            reg.SetString(kKey, L"DisplayVersion", L"1.0");
            reg.SetString(kKey, L"UninstallString", L"\"C:\\Home\\glowdex-uninstall.exe\"");
        } else if (GetParam().earlier == Earlier::Half) {
            // A run that stopped midway: everything but the name the list shows.
            reg.SetString(kKey, L"DisplayVersion", L"1.0");
        }
        // With a name, only the write of that value fails and the writes before it take effect, so
        // the code has something to clean up. Without one, CreateKey fails and no value can be
        // written.
        if (GetParam().refused)
            reg.FailOn(MemoryRegistry::Op::SetValue, MemoryRegistry::kAccessDenied, GetParam().refused);
        else
            reg.FailOn(MemoryRegistry::Op::CreateKey, MemoryRegistry::kAccessDenied);
    }
    MemoryRegistry reg;
};

TEST_P(ProgramsEntryTest, ARefusedWriteLeavesTheEarlierEntryOrNone) {
    const EntryWrite written = WriteProgramsEntry(reg, reg.Root(), kKey, kValues);
    EXPECT_EQ(written.status, MemoryRegistry::kAccessDenied);
    // DisplayVersion is left unchecked: values written before the refusal may already be new, and
    // the test accepts either version. What must survive is the name and the uninstall command.
    if (GetParam().earlier == Earlier::Complete) {
        EXPECT_TRUE(written.earlierKept);
        EXPECT_EQ(Text(reg.FindValue(kKey, L"DisplayName")), L"Glowdex");
        EXPECT_NE(reg.FindValue(kKey, L"UninstallString"), nullptr) << "the earlier entry still starts its uninstaller";
    } else {
        EXPECT_FALSE(written.earlierKept);
        // This covers the Half state too, so a key left by an earlier run has to go even though
        // this run did not create it.
        EXPECT_FALSE(reg.HasKey(kKey)) << "half an entry stayed";
    }
    // Checked on every failing path, where an early return could easily skip a CloseKey.
    EXPECT_EQ(reg.OpenHandles(), 0u);
}

// In the cases ending in DisplayNameLast all other values are already stored when the refusal
// comes, so cleaning up has the most to remove.
INSTANTIATE_TEST_SUITE_P(Refusals, ProgramsEntryTest,
                         ::testing::Values(EntryCase{"NoneKeyRefused", Earlier::None, nullptr},
                                           EntryCase{"NoneFirstValue", Earlier::None, L"DisplayVersion"},
                                           EntryCase{"NoneUninstallString", Earlier::None, L"UninstallString"},
                                           EntryCase{"NoneNumber", Earlier::None, L"NoModify"},
                                           EntryCase{"NoneDisplayNameLast", Earlier::None, L"DisplayName"},
                                           EntryCase{"HalfFirstValue", Earlier::Half, L"DisplayVersion"},
                                           EntryCase{"HalfDisplayNameLast", Earlier::Half, L"DisplayName"},
                                           EntryCase{"CompleteKeyRefused", Earlier::Complete, nullptr},
                                           EntryCase{"CompleteFirstValue", Earlier::Complete, L"DisplayVersion"},
                                           EntryCase{"CompleteUninstallString", Earlier::Complete, L"UninstallString"},
                                           EntryCase{"CompleteDisplayNameLast", Earlier::Complete, L"DisplayName"}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// Until DisplayName is written the list does not show the key; written last, it comes only after
// everything the entry needs is there.
TEST(ProgramsEntry, WritesEveryValueWithDisplayNameLast) {
    MemoryRegistry reg;
    const EntryWrite written = WriteProgramsEntry(reg, reg.Root(), kKey, kValues);
    EXPECT_EQ(written.status, kRegSuccess);
    const std::vector<std::wstring> names = reg.ValueNames(kKey);
    ASSERT_EQ(names.size(), kValues.size());
    // ValueNames gives the order of first writing, which equals the write order here because the
    // registry starts out empty.
    EXPECT_EQ(names.back(), L"DisplayName");
    EXPECT_EQ(Text(reg.FindValue(kKey, L"UninstallString")), L"\"C:\\Home\\glowdex-uninstall.exe\"");
    const MemoryRegistry::Value* number = reg.FindValue(kKey, L"NoModify");
    ASSERT_NE(number, nullptr);
    // Type 4 is REG_DWORD, stored as four bytes with the lowest first, so 1 becomes 1, 0, 0, 0.
    EXPECT_EQ(number->type, 4u);
    EXPECT_EQ(number->data, (std::vector<uint8_t>{1, 0, 0, 0}));
}

} // namespace
