// The last steps of a complete removal, stopped before each one in turn as a crash there would stop
// them: the next run, the uninstall again while the entry is there or else an installation, finds
// a state it finishes, and nothing of the home is lost or left beside a new one.
#include "uninstall/FinalSteps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "product/JournalFile.h"
#include "product/UninstallHome.h"
#include "tests/win/support/TempFolder.h"

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FinalStep g_stopAt;
bool StopThere(FinalStep next) {
    return next != g_stopAt;
}

void Ignore(FinalStep, const StepResult&, void*) {}

struct StopCase {
    const char* name;
    FinalStep stopAt;
    bool entryStays; // so the uninstall can be run again; else an installation comes next
};

class FinalStepsTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        home = UninstallHomePath() + L" Final " + std::to_wstring(GetCurrentProcessId());
        RemoveTree(home);
        bool renewed = true;
        std::wstring made;
        ASSERT_EQ(PrepareUninstallHome(home, made, renewed), 0u);
        ASSERT_EQ(made, home);
        // A journal of a removal that left nothing: its records name what is gone.
        std::string journal = FormatJournalHeader();
        journal += FormatJournalRecord({JournalKind::Language, "1"});
        journal += FormatJournalRecord({JournalKind::BaseFolder, "C:\\Program Files\\Glowdex Gone"});
        journal += FormatJournalRecord({JournalKind::File, "C:\\Program Files\\Glowdex Gone\\a.dll", "", 1});
        std::ofstream(JoinPath(kJournalFileName).c_str(), std::ios::binary) << journal;
        std::ofstream(JoinPath(kUninstallerFileName).c_str(), std::ios::binary) << "MZ";
        TRegistry registry;
        ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, kUninstallEntryKey));
        const std::wstring command = L"\"" + JoinPath(kUninstallerFileName) + L"\"";
        ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kUninstallEntryKey, L"DisplayName", L"Glowdex"));
        ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kUninstallEntryKey, L"UninstallString", command.c_str()));
    }
    void TearDown() override {
        g_finalStepHook = nullptr;
        TRegistry().DeleteKey(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
        RemoveTree(home);
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((home + L"-*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            const std::wstring parent = home.substr(0, home.rfind(L'\\') + 1);
            do
                RemoveTree(parent + found.cFileName);
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
    }
    std::wstring JoinPath(const wchar_t* name) const { return home + L"\\" + name; }
    bool EntryExists() { return TRegistry().KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntryKey); }

    std::wstring home;
};

TEST_P(FinalStepsTest, ACrashBeforeTheStepLeavesWhatTheNextRunFinishes) {
    g_stopAt = GetParam().stopAt;
    g_finalStepHook = StopThere;
    FinishRemoval(home, L"", ReadJournalFile(home), Ignore, nullptr);
    g_finalStepHook = nullptr;

    ASSERT_EQ(EntryExists(), GetParam().entryStays);
    if (GetParam().entryStays) {
        // The uninstall, run again from the entry, goes on to the end.
        ASSERT_EQ(CheckUninstallHome(home, true), HomeState::Usable);
        EXPECT_TRUE(FinishRemoval(home, L"", ReadJournalFile(home), Ignore, nullptr));
        EXPECT_FALSE(EntryExists());
        EXPECT_FALSE(Exists(home));
        return;
    }
    // No entry to start the uninstall from: the next installation takes the home up again, not a
    // new one beside it, and finds nothing in it to act on.
    std::wstring taken;
    bool renewed = true;
    ASSERT_EQ(PrepareUninstallHome(home, taken, renewed), 0u);
    EXPECT_EQ(taken, home);
    EXPECT_FALSE(renewed);
    const JournalContents journal = ReadJournalFile(home);
    for (const JournalRecord& record : journal.records)
        EXPECT_EQ(static_cast<int>(record.kind), static_cast<int>(JournalKind::Language));
}

INSTANTIATE_TEST_SUITE_P(Crashes, FinalStepsTest,
                         ::testing::Values(StopCase{"BeforeForget", FinalStep::Forget, true},
                                           StopCase{"BeforeEntry", FinalStep::Entry, true},
                                           StopCase{"BeforeJournal", FinalStep::Journal, false},
                                           StopCase{"BeforeUninstaller", FinalStep::Uninstaller, false},
                                           StopCase{"BeforeHome", FinalStep::Home, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Left whole, the steps leave nothing: no entry, no journal, no uninstaller, no home.
TEST_F(FinalStepsTest, RunWholeTheyLeaveNothing) {
    std::vector<FinalStep> reported;
    EXPECT_TRUE(FinishRemoval(
        home, L"", ReadJournalFile(home),
        [](FinalStep step, const StepResult& result, void* context) {
            EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(Outcome::Removed));
            static_cast<std::vector<FinalStep>*>(context)->push_back(step);
        },
        &reported));
    EXPECT_EQ(reported,
              (std::vector<FinalStep>{FinalStep::Entry, FinalStep::Journal, FinalStep::Uninstaller, FinalStep::Home}));
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(Exists(home));
}

// A home whose journal still names something is not taken up by an installation without the entry
// that vouches for it: it is left as it is, and a new home is made beside it.
TEST_F(FinalStepsTest, AHomeWhoseJournalNamesSomethingIsNotTakenUpWithoutItsEntry) {
    TRegistry().DeleteKey(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
    std::wstring taken;
    bool renewed = false;
    ASSERT_EQ(PrepareUninstallHome(home, taken, renewed), 0u);
    EXPECT_TRUE(renewed);
    EXPECT_NE(taken, home);
}

} // namespace
