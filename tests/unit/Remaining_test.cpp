// The records a removal with failures leaves in the journal for the next run.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "uninstall/Remaining.h"

namespace {

using K = JournalKind;
using A = RemovalAction;

// One journal record set against one planned step and the way that step ended. Record and step are
// chosen independently, so a row can also pair a record with a step that is not its own and expect
// it to stay.
struct RemainingCase {
    const char* name;
    JournalRecord record;
    RemovalStep step;
    StepEnd end; // what became of the step
    bool stays;  // whether the record is left
};

// A step settles a record only when action and kind fit and the paths match without regard to case
// or a trailing backslash; for a registry value the name must match too. Gone and Kept both drop a
// matched record, since no later run has work left there, while Later leaves it. The settings step
// also covers everything below its key, but only at a backslash: SOFTWARE\Nimbrel\Data is covered,
// SOFTWARE\NimbrelOther is not. Language and base folder records stay even when a step carries the
// same path.
const RemainingCase kCases[] = {
    {"removed file", {K::File, "C:\\G\\a.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, StepEnd::Gone, false},
    {"file that failed", {K::File, "C:\\G\\a.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, StepEnd::Later, true},
    {"file, other case", {K::File, "C:\\G\\A.DLL", "", 3}, {A::RemoveFile, "c:\\g\\a.dll", ""}, StepEnd::Gone, false},
    {"replaced file removed",
     {K::ReplacedFile, "C:\\G\\a.dll", "", 3},
     {A::RemoveFile, "C:\\G\\a.dll", ""},
     StepEnd::Gone,
     false},
    {"another file's step", {K::File, "C:\\G\\b.dll", "", 3}, {A::RemoveFile, "C:\\G\\a.dll", ""}, StepEnd::Gone, true},
    {"a folder is not its file",
     {K::Folder, "C:\\G\\a.dll", "", 0},
     {A::RemoveFile, "C:\\G\\a.dll", ""},
     StepEnd::Gone,
     true},
    {"folder with a trailing backslash",
     {K::Folder, "C:\\G\\", "", 0},
     {A::RemoveFolder, "C:\\G", ""},
     StepEnd::Gone,
     false},
    {"folder that failed", {K::Folder, "C:\\G", "", 0}, {A::RemoveFolder, "C:\\G", ""}, StepEnd::Later, true},
    {"folder kept for good, nothing below",
     {K::Folder, "C:\\G", "", 0},
     {A::RemoveFolder, "C:\\G", ""},
     StepEnd::Kept,
     false},
    {"file kept as changed",
     {K::File, "C:\\G\\a.ini", "", 3},
     {A::RemoveFile, "C:\\G\\a.ini", ""},
     StepEnd::Kept,
     false},
    {"key kept for good",
     {K::RegistryKey, "SOFTWARE\\X", "", 0},
     {A::DeleteRegistryKey, "SOFTWARE\\X", ""},
     StepEnd::Kept,
     false},
    {"shortcut", {K::Shortcut, "C:\\D\\G.lnk", "", 0}, {A::DeleteShortcut, "C:\\D\\G.lnk", ""}, StepEnd::Gone, false},
    {"value",
     {K::RegistryValue, "SOFTWARE\\X", "Path", 0},
     {A::DeleteRegistryValue, "SOFTWARE\\X", "Path"},
     StepEnd::Gone,
     false},
    {"another value of the key",
     {K::RegistryValue, "SOFTWARE\\X", "Size", 0},
     {A::DeleteRegistryValue, "SOFTWARE\\X", "Path"},
     StepEnd::Gone,
     true},
    {"key", {K::RegistryKey, "SOFTWARE\\X", "", 0}, {A::DeleteRegistryKey, "SOFTWARE\\X", ""}, StepEnd::Gone, false},
    {"value under the settings key",
     {K::RegistryValue, "SOFTWARE\\Nimbrel\\Data", "A", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     StepEnd::Gone,
     false},
    {"the settings key itself",
     {K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     StepEnd::Gone,
     false},
    {"a key beside the settings key",
     {K::RegistryKey, "SOFTWARE\\NimbrelOther", "", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     StepEnd::Gone,
     true},
    {"settings key that failed",
     {K::RegistryValue, "SOFTWARE\\Nimbrel", "A", 0},
     {A::DeleteSettingsKey, "SOFTWARE\\Nimbrel", ""},
     StepEnd::Later,
     true},
    {"the language", {K::Language, "1", "", 0}, {A::RemoveFile, "1", ""}, StepEnd::Gone, true},
    {"a base folder", {K::BaseFolder, "C:\\G", "", 0}, {A::RemoveFolder, "C:\\G", ""}, StepEnd::Gone, true},
};

class RemainingTest : public ::testing::TestWithParam<RemainingCase> {};

// The journal holds a single record, so the number of records left tells whether it stayed.
TEST_P(RemainingTest, KeepsARecordWhileALaterRunCanActOnIt) {
    const RemainingCase& c = GetParam();
    JournalContents journal;
    journal.status = JournalStatus::Ok;
    journal.records = {c.record};
    RemovalPlan plan;
    plan.steps = {c.step};
    // The third argument runs parallel to plan.steps: the end at index i belongs to the step at
    // index i, so both lists need the same length.
    const std::vector<JournalRecord> left = RemainingRecords(journal, plan, {c.end});
    EXPECT_EQ(left.size(), c.stays ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemainingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RemainingCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "file, other case" becomes "file__other_case".
                             // Two rows whose names differ only in punctuation would collide, and
                             // duplicate names are rejected. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                             return name;
                         });

// Several records, in file order, and every field of a record carried as it was.
TEST(Remaining, KeepsOrderAndFields) {
    JournalContents journal;
    journal.status = JournalStatus::Ok;
    // The first two records have no step of their own in the plan below, and the two files differ
    // in size, so a mixed-up record would show.
    journal.records = {{K::Language, "1", "", 0},
                       {K::BaseFolder, "C:\\G", "", 0},
                       {K::File, "C:\\G\\a.dll", "", 3},
                       {K::File, "C:\\G\\held.dll", "", 42},
                       {K::Folder, "C:\\G", "", 0}};
    RemovalPlan plan;
    plan.steps = {
        {A::RemoveFile, "C:\\G\\a.dll", ""}, {A::RemoveFile, "C:\\G\\held.dll", ""}, {A::RemoveFolder, "C:\\G", ""}};
    // Only a.dll is gone, so four of the five records remain and held.dll moves up from index 3 to
    // 2. The folder's step ended as Kept, which alone would drop its record, but held.dll below it
    // is still waiting for a later run.
    const std::vector<JournalRecord> left =
        RemainingRecords(journal, plan, {StepEnd::Gone, StepEnd::Later, StepEnd::Kept});
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[0].kind, K::Language);
    EXPECT_EQ(left[1].kind, K::BaseFolder);
    EXPECT_EQ(left[2].path, "C:\\G\\held.dll");
    EXPECT_EQ(left[2].size, 42u);
    EXPECT_EQ(left[3].kind, K::Folder) << "kept for good, but it holds the held file";
}

// The planner's kept records: only those a later run may act on stay; the rest were named by the
// run and go, so that no entry stays for what no run can ever remove.
TEST(Remaining, LetsGoOfRecordsKeptForGood) {
    // The three reasons that stay are those whose answer can differ next time: the user may ask
    // for the settings to go, or another account may run the removal. The others depend on what
    // the record names or what is there, and would come out the same.
    const struct {
        KeepReason reason;
        bool stays;
    } cases[] = {
        {KeepReason::NotAPath, false}, {KeepReason::OutsidePlaces, false}, {KeepReason::NotUnderSoftware, false},
        {KeepReason::Settings, true},  {KeepReason::ReplacedFile, false},  {KeepReason::SystemFolder, false},
        {KeepReason::Changed, false},  {KeepReason::OtherAccount, true},   {KeepReason::AccountFolders, true},
    };
    for (const auto& c : cases) {
        JournalContents journal;
        journal.status = JournalStatus::Ok;
        // The same record is used with every reason, so its path and kind cannot influence the
        // outcome.
        const JournalRecord record = {K::File, "C:\\Other\\a.dll", "", 3};
        journal.records = {{K::Language, "1", "", 0}, record};
        RemovalPlan plan;
        plan.kept = {{record, c.reason}};
        // These records never became steps, so there are no step ends to pass; they reach the
        // function through plan.kept alone.
        const std::vector<JournalRecord> left = RemainingRecords(journal, plan, {});
        // Two means the language record and the kept one, one means the language record only.
        EXPECT_EQ(left.size(), c.stays ? 2u : 1u) << static_cast<int>(c.reason);
        EXPECT_EQ(LaterRunMayAct(c.reason), c.stays);
    }
}

// A folder or key kept for good stays only while something a later run acts on lies below it.
TEST(Remaining, AContainerKeptForGoodStaysForWhatIsBelowIt) {
    JournalContents journal;
    journal.status = JournalStatus::Ok;
    // Each container that should stay has a counterpart that should go: C:\G against the empty
    // subfolder and against C:\Gx, which merely begins with the same text, and key X with a held
    // value against key Y with none.
    journal.records = {{K::Folder, "C:\\G", "", 0},
                       {K::Folder, "C:\\G\\Empty", "", 0},
                       {K::Folder, "C:\\Gx", "", 0},
                       {K::File, "C:\\G\\Sub\\held.dll", "", 4},
                       {K::RegistryKey, "SOFTWARE\\X", "", 0},
                       {K::RegistryValue, "SOFTWARE\\X", "Held", 0},
                       {K::RegistryKey, "SOFTWARE\\Y", "", 0}};
    RemovalPlan plan;
    // The steps run contents first, unlike the journal, so a record has to be found by what it
    // names and not by its position.
    plan.steps = {{A::RemoveFile, "C:\\G\\Sub\\held.dll", ""},
                  {A::DeleteRegistryValue, "SOFTWARE\\X", "Held"},
                  {A::DeleteRegistryKey, "SOFTWARE\\X", ""},
                  {A::DeleteRegistryKey, "SOFTWARE\\Y", ""},
                  {A::RemoveFolder, "C:\\G\\Empty", ""},
                  {A::RemoveFolder, "C:\\G", ""},
                  {A::RemoveFolder, "C:\\Gx", ""}};
    // The two Later ends belong to held.dll and the value Held; the five containers are all Kept.
    const std::vector<JournalRecord> left = RemainingRecords(
        journal, plan,
        {StepEnd::Later, StepEnd::Later, StepEnd::Kept, StepEnd::Kept, StepEnd::Kept, StepEnd::Kept, StepEnd::Kept});
    std::vector<std::string> paths;
    for (const JournalRecord& record : left)
        paths.push_back(record.path + (record.name.empty() ? "" : "|" + record.name));
    // C:\G stays because of held.dll two levels down, although the Sub folder between them has no
    // record. Key X stays because a value counts as lying below its own key. The result keeps the
    // journal's order, not that of the steps.
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\G", "C:\\G\\Sub\\held.dll", "SOFTWARE\\X", "SOFTWARE\\X|Held"}));
}

} // namespace
