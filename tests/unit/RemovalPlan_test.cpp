// The removal planner's rules over journals, and the path rules it applies.
#include "uninstall/RemovalPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = JournalKind;
using A = RemovalAction;

std::string Journal(const std::vector<JournalRecord>& records) {
    std::string bytes = FormatJournalHeader();
    for (const JournalRecord& record : records)
        bytes += FormatJournalRecord(record);
    return bytes;
}

bool operator==(const JournalRecord& a, const JournalRecord& b) {
    return a.kind == b.kind && a.path == b.path && a.name == b.name && a.size == b.size;
}

std::string StepText(const RemovalStep& step) {
    static const char* const names[] = {"shortcut", "file", "value", "settings", "key", "folder"};
    std::string text = std::string(names[static_cast<int>(step.action)]) + " " + step.path;
    if (step.action == A::DeleteRegistryValue)
        text += " [" + step.name + "]";
    return text;
}

std::vector<std::string> Steps(const RemovalPlan& plan) {
    std::vector<std::string> steps;
    for (const RemovalStep& step : plan.steps)
        steps.push_back(StepText(step));
    return steps;
}

const RemovalPlaces kPlaces = {"C:\\users\\u\\Start Menu\\Programs",
                               "C:\\users\\u\\Desktop",
                               "C:\\windows",
                               {"C:\\Program Files", "C:\\ProgramData"}};
const char kBase[] = "C:\\Program Files\\Glowdex";

TEST(RemovalPathTest, PlainDrivePaths) {
    const struct {
        const char* path;
        bool plain;
    } cases[] = {
        {"C:\\Program Files\\Glowdex", true},
        {"c:\\a", true},
        {"C:\\a\\", true},
        {"C:\\Игры\\Glowdex", true},
        {"C:\\", false},
        {"C:", false},
        {"C:a", false},
        {"\\\\server\\share\\x", false},
        {"\\\\?\\C:\\x", false},
        {"C:\\a\\..\\b", false},
        {"C:\\a\\.\\b", false},
        {"C:\\a\\\\b", false},
        {"C:\\a/b", false},
        {"C:\\a\tb", false},
        {"C:\\a\x7F", false},
        {"C:\\a:stream", false},
        {"C:\\a*", false},
        {"C:\\windows.", false},
        {"C:\\windows ", false},
        {"1:\\a", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPlainDrivePath(c.path), c.plain);
    }
    EXPECT_TRUE(PathIsInside("C:\\PROGRAM FILES\\glowdex\\a", "c:\\Program Files\\Glowdex"));
    EXPECT_FALSE(PathIsInside("C:\\Program Files\\Glowdex", "C:\\Program Files\\Glowdex"));
    EXPECT_FALSE(PathIsInside("C:\\Program Files\\GlowdexOther\\a", "C:\\Program Files\\Glowdex"));
}

// One record after the base folders, and whether the planner acts on it.
TEST(RemovalPlanTest, ActsOnlyOnRecordsInsideTheirPlaces) {
    const struct {
        const char* what;
        JournalRecord record;
        const char* step; // "" when the record is kept
        KeepReason reason;
    } cases[] = {
        {"file inside the base",
         {K::File, "C:\\Program Files\\Glowdex\\a.exe", "", 1},
         "file C:\\Program Files\\Glowdex\\a.exe",
         {}},
        {"file inside in other case",
         {K::File, "c:\\PROGRAM FILES\\GLOWDEX\\a.exe", "", 1},
         "file c:\\PROGRAM FILES\\GLOWDEX\\a.exe",
         {}},
        {"file deeper inside",
         {K::File, "C:\\Program Files\\Glowdex\\Skins\\a.png", "", 1},
         "file C:\\Program Files\\Glowdex\\Skins\\a.png",
         {}},
        {"file in the Windows base", {K::File, "C:\\windows\\glowdex.dll", "", 1}, "file C:\\windows\\glowdex.dll", {}},
        {"file outside", {K::File, "C:\\Program Files\\Other\\a.exe", "", 1}, "", KeepReason::OutsidePlaces},
        {"file in a sibling with the base's name as prefix",
         {K::File, "C:\\Program Files\\Glowdex2\\a.exe", "", 1},
         "",
         KeepReason::OutsidePlaces},
        {"file named the base itself", {K::File, "C:\\Program Files\\Glowdex", "", 1}, "", KeepReason::OutsidePlaces},
        {"file climbing out with ..",
         {K::File, "C:\\Program Files\\Glowdex\\..\\Other\\a.exe", "", 1},
         "",
         KeepReason::NotAPath},
        {"file with a long-path prefix",
         {K::File, "\\\\?\\C:\\Program Files\\Glowdex\\a.exe", "", 1},
         "",
         KeepReason::NotAPath},
        {"file with forward slashes", {K::File, "C:/Program Files/Glowdex/a.exe", "", 1}, "", KeepReason::NotAPath},
        {"folder inside the base",
         {K::Folder, "C:\\Program Files\\Glowdex\\Skins", "", 0},
         "folder C:\\Program Files\\Glowdex\\Skins",
         {}},
        {"folder equal to the base",
         {K::Folder, "C:\\Program Files\\Glowdex\\", "", 0},
         "folder C:\\Program Files\\Glowdex",
         {}},
        {"folder made above a chosen base", {K::Folder, "D:\\Games", "", 0}, "folder D:\\Games", {}},
        {"folder elsewhere", {K::Folder, "C:\\users", "", 0}, "", KeepReason::OutsidePlaces},
        {"drive root", {K::Folder, "D:\\", "", 0}, "", KeepReason::NotAPath},
        {"Windows folder", {K::Folder, "C:\\WINDOWS", "", 0}, "", KeepReason::SystemFolder},
        {"Program Files above the base", {K::Folder, "C:\\Program Files", "", 0}, "", KeepReason::SystemFolder},
        {"shortcut in Programs",
         {K::Shortcut, "C:\\users\\u\\Start Menu\\Programs\\Glowdex.lnk", "", 0},
         "shortcut C:\\users\\u\\Start Menu\\Programs\\Glowdex.lnk",
         {}},
        {"shortcut on the desktop",
         {K::Shortcut, "C:\\Users\\U\\desktop\\Glowdex.LNK", "", 0},
         "shortcut C:\\Users\\U\\desktop\\Glowdex.LNK",
         {}},
        {"shortcut in a subfolder of Programs",
         {K::Shortcut, "C:\\users\\u\\Start Menu\\Programs\\X\\G.lnk", "", 0},
         "",
         KeepReason::OutsidePlaces},
        {"shortcut elsewhere",
         {K::Shortcut, "C:\\Program Files\\Glowdex\\G.lnk", "", 0},
         "",
         KeepReason::OutsidePlaces},
        {"shortcut not a .lnk",
         {K::Shortcut, "C:\\users\\u\\Desktop\\notes.txt", "", 0},
         "",
         KeepReason::OutsidePlaces},
        {"shortcut named only .lnk",
         {K::Shortcut, "C:\\users\\u\\Desktop\\.lnk", "", 0},
         "",
         KeepReason::OutsidePlaces},
        {"key under SOFTWARE", {K::RegistryKey, "SOFTWARE\\Sly\\Glowdex", "", 0}, "key SOFTWARE\\Sly\\Glowdex", {}},
        {"value under SOFTWARE", {K::RegistryValue, "software\\Sly", "Path", 0}, "value software\\Sly [Path]", {}},
        {"key SOFTWARE itself", {K::RegistryKey, "SOFTWARE", "", 0}, "", KeepReason::NotUnderSoftware},
        {"key outside SOFTWARE", {K::RegistryKey, "Environment", "", 0}, "", KeepReason::NotUnderSoftware},
        {"value outside SOFTWARE", {K::RegistryValue, "Environment", "Path", 0}, "", KeepReason::NotUnderSoftware},
        {"key with an empty name", {K::RegistryKey, "SOFTWARE\\\\Sly", "", 0}, "", KeepReason::NotUnderSoftware},
        {"key named like SOFTWARE", {K::RegistryKey, "SOFTWAREX\\Sly", "", 0}, "", KeepReason::NotUnderSoftware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalContents journal = ReadJournal(Journal({{K::BaseFolder, kBase, "", 0},
                                                       {K::BaseFolder, "C:\\windows", "", 0},
                                                       {K::BaseFolder, "D:\\Games\\Glowdex", "", 0},
                                                       c.record}));
        ASSERT_EQ(journal.records.size(), 4u);
        RemovalPlan plan = PlanRemoval(journal, kPlaces, false);
        if (*c.step) {
            EXPECT_EQ(Steps(plan), std::vector<std::string>{c.step});
            EXPECT_TRUE(plan.kept.empty());
        } else {
            EXPECT_TRUE(plan.steps.empty()) << StepText(plan.steps[0]);
            ASSERT_EQ(plan.kept.size(), 1u);
            EXPECT_EQ(plan.kept[0].reason, c.reason);
            EXPECT_TRUE(plan.kept[0].record == c.record);
        }
    }
}

TEST(RemovalPlanTest, BaseFoldersMustBeFullDrivePaths) {
    const char* const bases[] = {"C:\\", "\\\\server\\share\\Glowdex", "Glowdex", "C:\\a\\..\\Program Files\\Glowdex"};
    for (const char* base : bases) {
        SCOPED_TRACE(base);
        std::string file = std::string(base) + "\\a.exe";
        RemovalPlan plan = PlanRemoval(
            ReadJournal(Journal({{K::BaseFolder, base, "", 0}, {K::File, file, "", 1}, {K::Folder, base, "", 0}})),
            kPlaces, false);
        EXPECT_TRUE(plan.steps.empty()) << StepText(plan.steps[0]);
        ASSERT_EQ(plan.kept.size(), 3u);
        EXPECT_EQ(plan.kept[0].reason, KeepReason::NotAPath);
    }
}

TEST(RemovalPlanTest, SettingsAreKeptUnlessAskedAndThenGoWhole) {
    const std::string journal =
        Journal({{K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0},
                 {K::RegistryKey, "SOFTWARE\\Nimbrel\\Data", "", 0},
                 {K::RegistryValue, "SOFTWARE\\Nimbrel", "InstallPath", 0},
                 {K::RegistryValue, "SOFTWARE\\NimbrelTools", "Path", 0}, // not the settings key
                 {K::RegistryValue, "SOFTWARE\\Sly\\Plugins", "Glowdex", 0}});

    RemovalPlan kept = PlanRemoval(ReadJournal(journal), kPlaces, false);
    EXPECT_EQ(Steps(kept), (std::vector<std::string>{"value SOFTWARE\\NimbrelTools [Path]",
                                                     "value SOFTWARE\\Sly\\Plugins [Glowdex]"}));
    ASSERT_EQ(kept.kept.size(), 3u);
    for (const KeptRecord& record : kept.kept)
        EXPECT_EQ(record.reason, KeepReason::Settings) << record.record.path;

    RemovalPlan removed = PlanRemoval(ReadJournal(journal), kPlaces, true);
    EXPECT_EQ(Steps(removed),
              (std::vector<std::string>{"value SOFTWARE\\NimbrelTools [Path]", "value SOFTWARE\\Sly\\Plugins [Glowdex]",
                                        "settings SOFTWARE\\Nimbrel"}));
    EXPECT_TRUE(removed.kept.empty());
}

TEST(RemovalPlanTest, TwoRunsMerge) {
    const std::string a = "C:\\Program Files\\Glowdex\\a.dll", b = "C:\\Program Files\\Glowdex\\b.dll",
                      c = "C:\\Program Files\\Glowdex\\c.dll";
    // The first run wrote a and b new and replaced c, which was there before; the second run (of
    // another option) replaced all three and made the Data key and the folder again.
    const std::vector<JournalRecord> first = {
        {K::BaseFolder, kBase, "", 0}, {K::Folder, kBase, "", 0},   {K::File, a, "", 1},
        {K::File, b, "", 1},           {K::ReplacedFile, c, "", 1}, {K::RegistryKey, "SOFTWARE\\Sly\\Data", "", 0}};
    const std::vector<JournalRecord> second = {{K::BaseFolder, "c:\\program files\\glowdex", "", 0},
                                               {K::Folder, "C:\\PROGRAM FILES\\GLOWDEX", "", 0},
                                               {K::ReplacedFile, a, "", 2},
                                               {K::ReplacedFile, "C:\\PROGRAM FILES\\GLOWDEX\\B.DLL", "", 2},
                                               {K::ReplacedFile, c, "", 2},
                                               {K::RegistryKey, "software\\sly\\data", "", 0}};
    std::string bytes = Journal(first);
    for (const JournalRecord& record : second)
        bytes += FormatJournalRecord(record);

    RemovalPlan plan = PlanRemoval(ReadJournal(bytes), kPlaces, false);
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{"file " + a, "file " + b, "key SOFTWARE\\Sly\\Data",
                                                     "folder C:\\Program Files\\Glowdex"}));
    ASSERT_EQ(plan.kept.size(), 1u) << "c once, though two runs replaced it";
    EXPECT_EQ(plan.kept[0].record.path, c);
    EXPECT_EQ(plan.kept[0].reason, KeepReason::ReplacedFile);
}

TEST(RemovalPlanTest, OrderIsShortcutsFilesValuesKeysThenFoldersDeepestFirst) {
    const std::string base = "D:\\Games\\Glowdex";
    RemovalPlan plan = PlanRemoval(ReadJournal(Journal({
                                       {K::BaseFolder, base, "", 0},
                                       {K::Folder, "D:\\Games", "", 0},
                                       {K::Folder, base, "", 0},
                                       {K::RegistryKey, "SOFTWARE\\Sly", "", 0},
                                       {K::Folder, base + "\\Skins", "", 0},
                                       {K::Folder, base + "\\Skins\\Dark", "", 0},
                                       {K::RegistryKey, "SOFTWARE\\Sly\\Glowdex\\Plugins", "", 0},
                                       {K::File, base + "\\Skins\\Dark\\a.png", "", 1},
                                       {K::RegistryKey, "SOFTWARE\\Sly\\Glowdex", "", 0},
                                       {K::RegistryValue, "SOFTWARE\\Sly\\Glowdex", "Path", 0},
                                       {K::Shortcut, "C:\\users\\u\\Desktop\\Glowdex.lnk", "", 0},
                                       {K::File, base + "\\Glowdex.exe", "", 1},
                                   })),
                                   kPlaces, true);
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{
                               "shortcut C:\\users\\u\\Desktop\\Glowdex.lnk",
                               "file D:\\Games\\Glowdex\\Skins\\Dark\\a.png",
                               "file D:\\Games\\Glowdex\\Glowdex.exe",
                               "value SOFTWARE\\Sly\\Glowdex [Path]",
                               "settings SOFTWARE\\Nimbrel",
                               "key SOFTWARE\\Sly\\Glowdex\\Plugins",
                               "key SOFTWARE\\Sly\\Glowdex",
                               "key SOFTWARE\\Sly",
                               "folder D:\\Games\\Glowdex\\Skins\\Dark",
                               "folder D:\\Games\\Glowdex\\Skins",
                               "folder D:\\Games\\Glowdex",
                               "folder D:\\Games",
                           }));
}

TEST(RemovalPlanTest, NothingIsPlannedFromAJournalThatCannotBeRead) {
    const char* const journals[] = {"", "GlowdexJournal 2\n", "not a journal"};
    for (const char* bytes : journals) {
        JournalContents journal = ReadJournal(bytes);
        EXPECT_TRUE(PlanRemoval(journal, kPlaces, true).steps.empty()) << bytes;
    }
    JournalContents missing;
    EXPECT_TRUE(PlanRemoval(missing, kPlaces, true).steps.empty());
}

} // namespace
