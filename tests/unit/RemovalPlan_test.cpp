// The removal planner's rules over journals, and the path rules it applies.
#include "uninstall/RemovalPlan.h"

#include <gtest/gtest.h>

#include "tests/unit/FolderRuleCases.h"
#include "tests/unit/JournalBytes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using K = JournalKind;
using A = RemovalAction;

// Turns a step into one readable line, so that whole plans can be compared as lists of strings and
// a failure prints them plainly. The value name is added only for value steps, as in "value
// SOFTWARE\Sly [Path]". Each folder in targetWithin follows in angle brackets, so a shortcut that
// goes only under a condition looks different from one that goes outright.
std::string StepText(const RemovalStep& step) {
    // Indexed by the numeric value of RemovalAction, so the words must stand in the order of the
    // enumerators. A new action needs its word at the same position, or every later step is
    // mislabelled and the last one reads past the end.
    static const char* const names[] = {"shortcut", "file", "value", "settings", "key", "folder"};
    std::string text = std::string(names[static_cast<int>(step.action)]) + " " + step.path;
    if (step.action == A::DeleteRegistryValue)
        text += " [" + step.name + "]";
    for (const std::string& folder : step.targetWithin)
        text += " <" + folder + ">";
    return text;
}

// Keeps the plan's order, so comparing the result checks the sequence of the steps as well as
// their content.
std::vector<std::string> Steps(const RemovalPlan& plan) {
    std::vector<std::string> steps;
    for (const RemovalStep& step : plan.steps)
        steps.push_back(StepText(step));
    return steps;
}

// Two digests: what a run wrote, and what a user's edit made of it.
const std::string kWritten(64, 'a'), kEdited(64, 'e');
// The account that removes, another one whose folders are known here, and one whose are not.
const char kThisAccount[] = "S-1-5-21-7-7-7-1001";
const char kOtherAccount[] = "S-1-5-21-7-7-7-1002";
const char kFarAccount[] = "S-1-5-21-7-7-7-1003";
const char kBase[] = "C:\\Program Files\\Glowdex";
// Three files, one for each state the planner can meet. The places below list the first with the
// digest the run wrote and the second with another one; the third is not listed at all, which is
// how an unreadable file appears to the planner.
const std::string kUnchanged = std::string(kBase) + "\\same.dll", kChanged = std::string(kBase) + "\\edited.ini",
                  kUnreadable = std::string(kBase) + "\\held.dll";

// The state of the machine as the planner sees it; since everything it needs is passed in, no test
// touches a real disk or registry. The members are filled by position: this account's Programs and
// desktop folders, the Windows folder, further system folders, the account itself, the other
// accounts with known folders, and then what the files hold now. kFarAccount is left out on
// purpose, so that its folders count as unknown.
const RemovalPlaces kPlaces = {"C:\\users\\u\\Start Menu\\Programs",
                               "C:\\users\\u\\Desktop",
                               "C:\\windows",
                               {"C:\\Program Files", "C:\\ProgramData"},
                               kThisAccount,
                               {{kOtherAccount, "C:\\users\\b\\Start Menu\\Programs", "C:\\users\\b\\Desktop"}},
                               {{kUnchanged, kWritten}, {kChanged, kEdited}},
                               {}};

TEST(RemovalPathTest, PlainDrivePaths) {
    for (const FolderRuleCase& c : kFolderRuleCases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(IsPlainDrivePath(c.utf8), c.plain);
    }
    // Containment ignores case, is strict, so that a folder does not lie inside itself, and ends
    // at a whole path component: GlowdexOther shares its first letters with Glowdex but is a
    // sibling.
    EXPECT_TRUE(PathIsInside("C:\\PROGRAM FILES\\glowdex\\a", "c:\\Program Files\\Glowdex"));
    EXPECT_FALSE(PathIsInside("C:\\Program Files\\Glowdex", "C:\\Program Files\\Glowdex"));
    EXPECT_FALSE(PathIsInside("C:\\Program Files\\GlowdexOther\\a", "C:\\Program Files\\Glowdex"));
}

// One record after the base folders, and whether the planner acts on it: where it lies, what a
// file holds now against what the run wrote, and whose account a registry record or shortcut is.
TEST(RemovalPlanTest, ActsOnlyOnRecordsInsideTheirPlaces) {
    // Every row is planned on its own with three base folders. A folder may go when it is a base,
    // lies inside one or stands above one: D:\Games goes because D:\Games\Glowdex is a base, while
    // C:\Program Files stands above a base too but is a system folder and stays. Without a digest,
    // a file the run wrote new goes and one it replaced stays. A shortcut outside its account's
    // own folders is still planned, but it carries the three bases as the only places its target
    // may lie in.
    const struct {
        const char* what;
        JournalRecord record;
        // The path appears as the record spells it, except that a folder loses its trailing
        // backslash.
        std::string step; // "" when the record is kept
        // Compared only when step is empty; the {} in the other rows is just a filler.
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
        // Where the shell's folders are not now (a moved desktop): planned to go once it proves to
        // link to what was installed.
        {"shortcut in a subfolder of Programs",
         {K::Shortcut, "C:\\users\\u\\Start Menu\\Programs\\X\\G.lnk", "", 0},
         "shortcut C:\\users\\u\\Start Menu\\Programs\\X\\G.lnk <C:\\Program Files\\Glowdex> <C:\\windows> <D:\\Games\\Glowdex>",
         {}},
        {"shortcut on a moved desktop",
         {K::Shortcut, "D:\\Sync\\Desktop\\Glowdex.lnk", "", 0},
         "shortcut D:\\Sync\\Desktop\\Glowdex.lnk <C:\\Program Files\\Glowdex> <C:\\windows> <D:\\Games\\Glowdex>",
         {}},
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
        // What a file holds now against what the run wrote.
        {"file written new, unchanged", {K::File, kUnchanged, "", 1, kWritten}, "file " + kUnchanged, {}},
        {"file written new, changed since", {K::File, kChanged, "", 1, kWritten}, "", KeepReason::Changed},
        {"file written new, unreadable now", {K::File, kUnreadable, "", 1, kWritten}, "file " + kUnreadable, {}},
        {"file written new by version 1", {K::File, kChanged, "", 1}, "file " + kChanged, {}},
        {"replaced file as the run wrote it", {K::ReplacedFile, kUnchanged, "", 1, kWritten}, "file " + kUnchanged, {}},
        {"replaced file changed since", {K::ReplacedFile, kChanged, "", 1, kWritten}, "", KeepReason::Changed},
        {"replaced file unreadable now", {K::ReplacedFile, kUnreadable, "", 1, kWritten}, "file " + kUnreadable, {}},
        {"replaced file by version 1", {K::ReplacedFile, kUnchanged, "", 1}, "", KeepReason::ReplacedFile},
        // Whose HKEY_CURRENT_USER and shell folders.
        {"value of this account",
         {K::RegistryValue, "SOFTWARE\\Sly", "Path", 0, "", kThisAccount},
         "value SOFTWARE\\Sly [Path]",
         {}},
        {"value of another account",
         {K::RegistryValue, "SOFTWARE\\Sly", "Path", 0, "", kOtherAccount},
         "",
         KeepReason::OtherAccount},
        {"key of another account",
         {K::RegistryKey, "SOFTWARE\\Sly", "", 0, "", kFarAccount},
         "",
         KeepReason::OtherAccount},
        {"settings of another account",
         {K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0, "", kOtherAccount},
         "",
         KeepReason::OtherAccount},
        {"shortcut of another account in its folder",
         {K::Shortcut, "C:\\users\\b\\Desktop\\G.lnk", "", 0, "", kOtherAccount},
         "shortcut C:\\users\\b\\Desktop\\G.lnk",
         {}},
        {"shortcut of another account in this one's folder",
         {K::Shortcut, "C:\\users\\u\\Desktop\\G.lnk", "", 0, "", kOtherAccount},
         "shortcut C:\\users\\u\\Desktop\\G.lnk <C:\\Program Files\\Glowdex> <C:\\windows> <D:\\Games\\Glowdex>",
         {}},
        {"shortcut of this account in another's folder",
         {K::Shortcut, "C:\\users\\b\\Desktop\\G.lnk", "", 0, "", kThisAccount},
         "shortcut C:\\users\\b\\Desktop\\G.lnk <C:\\Program Files\\Glowdex> <C:\\windows> <D:\\Games\\Glowdex>",
         {}},
        {"shortcut of an account whose folders are unknown",
         {K::Shortcut, "C:\\users\\c\\Desktop\\G.lnk", "", 0, "", kFarAccount},
         "",
         KeepReason::AccountFolders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The records are written out as journal bytes and read back, so the planner sees what a
        // stored journal would give it and not hand-made structures.
        JournalContents journal = ReadJournal(Journal({{K::BaseFolder, kBase, "", 0},
                                                       {K::BaseFolder, "C:\\windows", "", 0},
                                                       {K::BaseFolder, "D:\\Games\\Glowdex", "", 0},
                                                       c.record}));
        // Three bases and the record under test. Had the reader dropped one, the plan below would
        // answer a different question, so the test stops here.
        ASSERT_EQ(journal.records.size(), 4u);
        RemovalPlan plan = PlanRemoval(journal, kPlaces, false);
        // A record ends either as a step or as a kept entry, never as both and never silently as
        // neither. Each branch therefore also checks that the other list is empty or that its own
        // holds exactly one entry.
        if (!c.step.empty()) {
            EXPECT_EQ(Steps(plan), std::vector<std::string>{c.step});
            EXPECT_TRUE(plan.kept.empty());
        } else {
            // The message after << is evaluated only when the check fails, so steps[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(plan.steps.empty()) << StepText(plan.steps[0]);
            ASSERT_EQ(plan.kept.size(), 1u);
            EXPECT_EQ(plan.kept[0].reason, c.reason);
            // The kept entry must hand back the whole record, not just its path, because the
            // journal left for the next run is matched against it.
            EXPECT_TRUE(plan.kept[0].record == c.record);
        }
    }
}

// Records of a step whose end was never written: the run may have stopped before or after each act,
// so a record goes only where what is there now is what the act would have made.
TEST(RemovalPlanTest, UnfinishedRecordsGoOnlyWhereTheirActWasDone) {
    // A file the journal announces but the run never got to make. It is listed among the places as
    // absent, which is not the same as held.dll, which is not listed because it could not be read.
    const std::string gone = std::string(kBase) + "\\never.ini";
    RemovalPlaces places = kPlaces;
    places.files.push_back({gone, "", true});
    // Values follow the same pattern as the files: Same holds what was written, Edited holds
    // something else, and Gone is known to be absent. The value "Other" used below is not listed,
    // so it counts as unread.
    places.values = {{"SOFTWARE\\Sly", "Same", kWritten},
                     {"SOFTWARE\\Sly", "Edited", kEdited},
                     {"SOFTWARE\\Sly", "Gone", "", true}};
    // An unfinished record needs proof before it goes. An unreadable file with a finished record
    // is still planned, but with an unfinished one it is kept as Changed. A replaced file with
    // other content gets the reason ReplacedFile, since it may still be the one that was there
    // before the run. Folders and keys need no proof, as they are removed only when empty. If
    // several records name one item, a match with any unfinished digest is enough, and so is a
    // finished record that carries no digest.
    const struct {
        const char* what;
        std::vector<JournalRecord> records; // after the base folder
        // An empty step with kept false is a third outcome: the item was never made, so there is
        // nothing to remove and nothing to report.
        std::string step;                    // "": none
        bool kept;
        KeepReason reason;
    } cases[] = {
        {"file as planned", {Unfinished({K::File, kUnchanged, "", 1, kWritten})}, "file " + kUnchanged, false, {}},
        {"file of other content", {Unfinished({K::File, kChanged, "", 1, kWritten})}, "", true, KeepReason::Changed},
        {"file never made", {Unfinished({K::File, gone, "", 1, kWritten})}, "", false, {}},
        {"file unreadable", {Unfinished({K::File, kUnreadable, "", 1, kWritten})}, "", true, KeepReason::Changed},
        {"replaced file as planned", {Unfinished({K::ReplacedFile, kUnchanged, "", 1, kWritten})}, "file " + kUnchanged,
         false, {}},
        {"replaced file not yet replaced", {Unfinished({K::ReplacedFile, kChanged, "", 1, kWritten})}, "", true,
         KeepReason::ReplacedFile},
        {"value as planned", {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Same", 0, kWritten})},
         "value SOFTWARE\\Sly [Same]", false, {}},
        {"value of other data", {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kWritten})}, "", true,
         KeepReason::Changed},
        {"value never made", {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Gone", 0, kWritten})}, "", false, {}},
        {"value unread", {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Other", 0, kWritten})}, "", true,
         KeepReason::Changed},
        {"folder, removed only when empty", {Unfinished({K::Folder, std::string(kBase) + "\\Skins"})},
         "folder " + std::string(kBase) + "\\Skins", false, {}},
        {"key, removed only when empty", {Unfinished({K::RegistryKey, "SOFTWARE\\Sly"})}, "key SOFTWARE\\Sly", false,
         {}},
        {"shortcut", {Unfinished({K::Shortcut, "C:\\users\\u\\Desktop\\G.lnk"})},
         "shortcut C:\\users\\u\\Desktop\\G.lnk", false, {}},
        // An earlier run finished the file; the next one stopped before or after replacing it.
        {"file as the finished run left it",
         {{K::File, kUnchanged, "", 1, kWritten}, Unfinished({K::ReplacedFile, kUnchanged, "", 1, kEdited})},
         "file " + kUnchanged, false, {}},
        {"file as the unfinished run made it",
         {{K::File, kChanged, "", 1, kWritten}, Unfinished({K::ReplacedFile, kChanged, "", 1, kEdited})},
         "file " + kChanged, false, {}},
        // Two items of the plan write the same value; the run stopped after the first or the second.
        {"value planned twice, holding the second's data",
         {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kWritten}),
          Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kEdited})},
         "value SOFTWARE\\Sly [Edited]", false, {}},
        {"value planned twice, holding the first's data",
         {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kEdited}),
          Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kWritten})},
         "value SOFTWARE\\Sly [Edited]", false, {}},
        {"value planned twice, holding neither",
         {Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kWritten}),
          Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, std::string(64, 'b')})},
         "", true, KeepReason::Changed},
        {"value a finished run made",
         {{K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0}, Unfinished({K::RegistryValue, "SOFTWARE\\Sly", "Edited", 0, kWritten})},
         "value SOFTWARE\\Sly [Edited]", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The base folder comes first because the files and the folder in the table need a place
        // to lie in; registry values and shortcuts do not depend on it.
        std::vector<JournalRecord> records = {{K::BaseFolder, kBase}};
        records.insert(records.end(), c.records.begin(), c.records.end());
        JournalContents journal = ReadJournal(Journal(records));
        // Rows hold one or two records, so the count is compared with what was written and not
        // with a fixed number.
        ASSERT_EQ(journal.records.size(), records.size());
        RemovalPlan plan = PlanRemoval(journal, places, false);
        EXPECT_EQ(Steps(plan), c.step.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.step});
        // At most one entry even for rows with two records: the value that holds neither planned
        // digest is named by both of its records and still reported once.
        ASSERT_EQ(plan.kept.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(plan.kept[0].reason, c.reason);
        }
    }
}

TEST(RemovalPlanTest, BaseFoldersMustBeFullDrivePaths) {
    // A drive root, a network share, a relative name and a path with a ".." component. The last
    // would lead to the usual Program Files base if it were resolved, but it is refused as
    // written.
    const char* const bases[] = {"C:\\", "\\\\server\\share\\Glowdex", "Glowdex", "C:\\a\\..\\Program Files\\Glowdex"};
    for (const char* base : bases) {
        SCOPED_TRACE(base);
        // The file lies directly below the refused base. With no accepted base there is no place
        // it could belong to, so the file and the folder must be kept along with the base.
        std::string file = std::string(base) + "\\a.exe";
        RemovalPlan plan = PlanRemoval(
            ReadJournal(Journal({{K::BaseFolder, base, "", 0}, {K::File, file, "", 1}, {K::Folder, base, "", 0}})),
            kPlaces, false);
        EXPECT_TRUE(plan.steps.empty()) << StepText(plan.steps[0]);
        // Even the base folder record is reported here, whereas an accepted base yields neither a
        // step nor a kept entry.
        ASSERT_EQ(plan.kept.size(), 3u);
        // Only the base's own reason is pinned; the test leaves open why the other two are kept.
        EXPECT_EQ(plan.kept[0].reason, KeepReason::NotAPath);
    }
}

TEST(RemovalPlanTest, SettingsAreKeptUnlessAskedAndThenGoWhole) {
    // Three of the five records name the settings key or something below it. SOFTWARE\NimbrelTools
    // only begins with the same letters and has to be treated like any other key, whatever the
    // user chose.
    const std::string journal =
        Journal({{K::RegistryKey, "SOFTWARE\\Nimbrel", "", 0},
                 {K::RegistryKey, "SOFTWARE\\Nimbrel\\Data", "", 0},
                 {K::RegistryValue, "SOFTWARE\\Nimbrel", "InstallPath", 0},
                 {K::RegistryValue, "SOFTWARE\\NimbrelTools", "Path", 0}, // not the settings key
                 {K::RegistryValue, "SOFTWARE\\Sly\\Plugins", "Glowdex", 0}});

    // With the choice off, the three settings records are kept one by one under the reason
    // Settings, and the two foreign values are planned as usual.
    RemovalPlan kept = PlanRemoval(ReadJournal(journal), kPlaces, false);
    EXPECT_EQ(Steps(kept), (std::vector<std::string>{"value SOFTWARE\\NimbrelTools [Path]",
                                                     "value SOFTWARE\\Sly\\Plugins [Glowdex]"}));
    ASSERT_EQ(kept.kept.size(), 3u);
    for (const KeptRecord& record : kept.kept)
        EXPECT_EQ(record.reason, KeepReason::Settings) << record.record.path;

    // With the choice on, the same three records collapse into one step that deletes the whole
    // key, so they appear neither as steps of their own nor as kept entries.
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
    // The same items are spelled in different case wherever possible, which shows that merging
    // ignores case for files, folders and keys.
    const std::vector<JournalRecord> second = {{K::BaseFolder, "c:\\program files\\glowdex", "", 0},
                                               {K::Folder, "C:\\PROGRAM FILES\\GLOWDEX", "", 0},
                                               {K::ReplacedFile, a, "", 2},
                                               {K::ReplacedFile, "C:\\PROGRAM FILES\\GLOWDEX\\B.DLL", "", 2},
                                               {K::ReplacedFile, c, "", 2},
                                               {K::RegistryKey, "software\\sly\\data", "", 0}};
    // The second run's records are appended to the bytes of the first journal without a header of
    // their own, so the reader meets both runs as one list, oldest first.
    std::string bytes = Journal(first);
    for (const JournalRecord& record : second)
        bytes += FormatJournalRecord(record);

    RemovalPlan plan = PlanRemoval(ReadJournal(bytes), kPlaces, false);
    // Twelve records give four steps and one kept file. Each step uses the spelling of the first
    // record, so b appears in lower case and not as B.DLL.
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{"file " + a, "file " + b, "key SOFTWARE\\Sly\\Data",
                                                     "folder C:\\Program Files\\Glowdex"}));
    ASSERT_EQ(plan.kept.size(), 1u) << "c once, though two runs replaced it";
    EXPECT_EQ(plan.kept[0].record.path, c);
    EXPECT_EQ(plan.kept[0].reason, KeepReason::ReplacedFile);
}

// The planner's look at a file is early: the programs that hold it are closed after it, and may
// save as they exit. So every file step carries what the delete must find, the last run's digest
// and the time it gave the file or, for a record of version 1, its size; the removal judges the
// file against it then.
TEST(RemovalPlanTest, FileStepsCarryWhatTheDeleteJudges) {
    // This record has neither digest nor time, which leaves its size as the only thing the delete
    // can compare.
    const std::string v1 = std::string(kBase) + "\\old.dll";
    // The first file has two records that differ in size, digest and time. Its step must take
    // these from the later record, because that run was the last to write the file.
    RemovalPlan plan = PlanRemoval(ReadJournal(Journal({{K::BaseFolder, kBase, "", 0},
                                                        {K::File, kUnchanged, "", 5, kEdited},
                                                        Stamped({K::ReplacedFile, kUnchanged, "", 7, kWritten}, 77),
                                                        {K::File, kUnreadable, "", 9, kWritten},
                                                        {K::File, v1, "", 11}})),
                                   kPlaces, false);
    // A fatal check, because the lines below read the steps by index. The two records of the first
    // file have become a single step.
    ASSERT_EQ(Steps(plan), (std::vector<std::string>{"file " + kUnchanged, "file " + kUnreadable, "file " + v1}));
    EXPECT_EQ(plan.steps[0].sha256, kWritten) << "the last run's digest";
    EXPECT_EQ(plan.steps[0].written, 77u) << "and the time it gave the file";
    EXPECT_EQ(plan.steps[1].sha256, kWritten) << "unreadable now, judged at its delete";
    // Zero stands for a record that carries no time.
    EXPECT_EQ(plan.steps[1].written, 0u);
    EXPECT_EQ(plan.steps[2].sha256, "");
    // The empty digest above tells the delete to fall back on this size.
    EXPECT_EQ(plan.steps[2].size, 11u) << "version 1: the recorded size";
}

// A folder installed by a version that kept no journal, installed over twice: every file is
// "replaced", and the last run's digest tells which still hold what the installation wrote.
TEST(RemovalPlanTest, ReplacedFilesGoWhenTheyHoldWhatTheLastRunWrote) {
    // Both files hold kWritten now, but the two runs recorded their digests in opposite order. For
    // a the last run wrote kWritten, which matches, so it goes. For b the last run wrote kEdited;
    // the match with the first run's digest does not count, so it stays.
    const std::string a = std::string(kBase) + "\\a.dll", b = std::string(kBase) + "\\b.dll";
    RemovalPlaces places = kPlaces;
    // Replaces the shared list of files, so only these two have a known content in this test.
    places.files = {{a, kWritten}, {b, kWritten}};
    RemovalPlan plan = PlanRemoval(ReadJournal(Journal({{K::BaseFolder, kBase, "", 0},
                                                        {K::ReplacedFile, a, "", 1, kEdited},
                                                        {K::ReplacedFile, b, "", 1, kWritten},
                                                        {K::BaseFolder, kBase, "", 0},
                                                        {K::ReplacedFile, a, "", 1, kWritten},
                                                        {K::ReplacedFile, b, "", 1, kEdited}})),
                                   places, false);
    EXPECT_EQ(Steps(plan), std::vector<std::string>{"file " + a});
    ASSERT_EQ(plan.kept.size(), 1u);
    EXPECT_EQ(plan.kept[0].record.path, b);
    EXPECT_EQ(plan.kept[0].reason, KeepReason::Changed) << "the second run wrote b as it is no more";
}

// "Also remove my settings" removes this account's settings key only when a run of this account
// (or a run that named none) made them.
TEST(RemovalPlanTest, SettingsKeyGoesOnlyWhenARunWasThisAccounts) {
    // The rule needs one suitable run, not all of them: another account's run beside this one's
    // still lets the key go. An empty account, as a version 1 run leaves it, counts as this
    // account.
    const struct {
        const char* what;
        std::vector<const char*> accounts; // of the runs' registry values, "" for a version 1 run
        bool removed;
    } cases[] = {
        {"this account's run", {kThisAccount}, true},
        {"a version 1 run", {""}, true},
        {"another account's run and this one's", {kOtherAccount, kThisAccount}, true},
        {"only other accounts' runs", {kOtherAccount, kFarAccount}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<JournalRecord> records;
        // Only a value outside the settings key is recorded. The settings step must therefore come
        // from whose runs they were and from the user's choice, not from a record that names the
        // key.
        for (const char* account : c.accounts)
            records.push_back({K::RegistryValue, "SOFTWARE\\Sly\\Plugins", "Glowdex", 0, "", account});
        RemovalPlan plan = PlanRemoval(ReadJournal(Journal(records)), kPlaces, true);
        // The whole plan is searched because it may also hold steps for the recorded values
        // themselves.
        const bool removed = std::any_of(plan.steps.begin(), plan.steps.end(),
                                         [](const RemovalStep& step) { return step.action == A::DeleteSettingsKey; });
        EXPECT_EQ(removed, c.removed);
        if (!c.removed) {
            // Guards the calls of back() below, which are undefined on an empty vector.
            ASSERT_FALSE(plan.kept.empty());
            // No journal record names the settings key here, so the planner adds this entry
            // itself, after the kept values of the other accounts. It lets the run say why the
            // settings stayed although the user asked for them to go.
            EXPECT_EQ(plan.kept.back().record.path, kSettingsKey);
            EXPECT_EQ(plan.kept.back().reason, KeepReason::OtherAccount);
        }
    }
}

TEST(RemovalPlanTest, OrderIsShortcutsFilesValuesKeysThenFoldersDeepestFirst) {
    // A base outside the system folders, so the folder above it, D:\Games, may be removed too.
    const std::string base = "D:\\Games\\Glowdex";
    // The records are mixed on purpose: parents stand before their children, and kinds alternate.
    // None names an account, so they count as this account's, and with the settings choice on, a
    // settings step is expected although no record mentions that key.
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
    // Contents have to go before what contains them, as keys and folders are removed only when
    // empty. Plugins goes before Glowdex and Glowdex before Sly, although the journal lists Sly
    // first; the folders run from Skins\Dark up to D:\Games in the same way. The shortcut comes
    // ahead of the files, and the settings key stands between the single values and the other
    // keys.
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
    // No bytes at all, a header with a number the reader does not accept, and text that is no
    // journal.
    const char* const journals[] = {"", "GlowdexJournal 4\n", "not a journal"};
    for (const char* bytes : journals) {
        JournalContents journal = ReadJournal(bytes);
        // The settings choice is on, which by itself adds a step for a readable journal of this
        // account. An unreadable one must not lead even to that.
        EXPECT_TRUE(PlanRemoval(journal, kPlaces, true).steps.empty()) << bytes;
    }
    // Left as constructed, without any read, as when there is no journal to load; its initial
    // status must already stop the planner.
    JournalContents missing;
    EXPECT_TRUE(PlanRemoval(missing, kPlaces, true).steps.empty());
}

} // namespace
