// The records a removal with failures leaves in the journal for the next run.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "uninstall/Remaining.h"

namespace {

using K = JournalKind;
using A = RemovalAction;

struct RemainingCase {
    const char* name;
    JournalRecord record;
    RemovalStep step;
    bool gone;  // what became of the step
    bool stays; // whether the record is left
};

const RemainingCase kCases[] = {
    {"removed file", {K::File, "C:\\G\\a.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, true, false},
    {"file that failed", {K::File, "C:\\G\\a.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, false, true},
    {"file, other case", {K::File, "C:\\G\\A.DLL", "", 3}, {A::RemoveFile, "c:\\g\\a.dll", ""}, true, false},
    {"replaced file removed",
     {K::ReplacedFile, "C:\\G\\a.dll", "", 3},
     {A::RemoveFile, "C:\\G\\a.dll", ""},
     true,
     false},
    {"another file's step", {K::File, "C:\\G\\b.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, true, true},
    {"a folder is not its file", {K::Folder, "C:\\G\\a.dll", "", 0}, {A::RemoveFile, "C:\\G\\a.dll", ""}, true, true},
    {"folder with a trailing backslash", {K::Folder, "C:\\G\\", "", 0}, {A::RemoveFolder, "C:\\G", ""}, true, false},
    {"folder kept, not empty", {K::Folder, "C:\\G", "", 0}, {A::RemoveFolder, "C:\\G", ""}, false, true},
    {"shortcut", {K::Shortcut, "C:\\D\\G.lnk", "", 0}, {A::DeleteShortcut, "C:\\D\\G.lnk", ""}, true, false},
    {"value",
     {K::RegistryValue, "SOFTWARE\\X", "Path", 0},
     {A::DeleteRegistryValue, "SOFTWARE\\X", "Path"},
     true,
     false},
    {"another value of the key",
     {K::RegistryValue, "SOFTWARE\\X", "Size", 0},
     {A::DeleteRegistryValue, "SOFTWARE\\X", "Path"},
     true,
     true},
    {"key", {K::RegistryKey, "SOFTWARE\\X", "", 0}, {A::DeleteRegistryKey, "SOFTWARE\\X", ""}, true, false},
    {"value under the settings key",
     {K::RegistryValue, "SOFTWARE\\Nimbrel\\Data", "A", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     true,
     false},
    {"the settings key itself",
     {K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     true,
     false},
    {"a key beside the settings key",
     {K::RegistryKey, "SOFTWARE\\NimbrelOther", "", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     true,
     true},
    {"settings key that failed",
     {K::RegistryValue, "SOFTWARE\\Nimbrel", "A", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     false,
     true},
    {"the language", {K::Language, "1", "", 0}, {A::RemoveFile, "1", ""}, true, true},
    {"a base folder", {K::BaseFolder, "C:\\G", "", 0}, {A::RemoveFolder, "C:\\G", ""}, true, true},
};

class RemainingTest : public ::testing::TestWithParam<RemainingCase> {};

TEST_P(RemainingTest, KeepsARecordUnlessItsObjectWent) {
    const RemainingCase& c = GetParam();
    JournalContents journal;
    journal.status = JournalStatus::Ok;
    journal.records = {c.record};
    RemovalPlan plan;
    plan.steps = {c.step};
    const std::vector<JournalRecord> left = RemainingRecords(journal, plan, {c.gone});
    EXPECT_EQ(left.size(), c.stays ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemainingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RemainingCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                             return name;
                         });

// Several records, in file order, and every field of a record carried as it was.
TEST(Remaining, KeepsOrderAndFields) {
    JournalContents journal;
    journal.status = JournalStatus::Ok;
    journal.records = {{K::Language, "1", "", 0},
                       {K::BaseFolder, "C:\\G", "", 0},
                       {K::File, "C:\\G\\a.dll", "", 3},
                       {K::File, "C:\\G\\held.dll", "", 42},
                       {K::Folder, "C:\\G", "", 0}};
    RemovalPlan plan;
    plan.steps = {
        {A::RemoveFile, "C:\\G\\a.dll", ""}, {A::RemoveFile, "C:\\G\\held.dll", ""}, {A::RemoveFolder, "C:\\G", ""}};
    const std::vector<JournalRecord> left = RemainingRecords(journal, plan, {true, false, false});
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[0].kind, K::Language);
    EXPECT_EQ(left[1].kind, K::BaseFolder);
    EXPECT_EQ(left[2].path, "C:\\G\\held.dll");
    EXPECT_EQ(left[2].size, 42u);
    EXPECT_EQ(left[3].kind, K::Folder);
}

} // namespace
