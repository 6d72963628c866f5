// What the parts of glowdex-uninstall.exe share: the program's state, its texts, and the calls each
// part makes into another (the dialog, the removal run, its last steps, the self-copy).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/LogFile.h"
#include "product/Journal.h"
#include "product/LangResource.h"
#include "uninstall/Remaining.h"
#include "uninstall/Removal.h"

// Text ids in the language files.
// clang-format off
enum Text : int32_t {
    kTitle = 600, kExplanation, kSettingsBox, kRemoveButton, kCloseButton, kConfirm, kAskingToClose, kRemoved,
    kAlreadyGone, kNotRemoved, kKeptNotEmpty, kKeptOutside, kKeptNotAPath, kKeptNotSoftware, kKeptReplaced,
    kKeptSystemFolder, kKeptThroughLink, kSkippedDamaged, kSkippedCutShort, kJournalMissing, kJournalEmpty,
    kJournalOtherVersion, kJournalUnreadable, kJournalDamaged, kAtRestart, kProgramsEntry, kDone, kSettingsKept,
    kOthersKept, kNothingRemoved, kNotTheInstalledOne,
    kInUse = 650, kInUseUnnamed, kCloseProgramsButton, kRetryButton, kGoOnButton, kNotRemovedYet, kRunAgain,
    kRestartFinishes, kInstallerRunning,
    kKeptChanged = 660, kKeptOtherAccount, kKeptAccountFolders, kKeptUnreadable, kKeptForLater, kEntryStays,
};
// clang-format on

struct Uninstaller {
    HINSTANCE instance = nullptr;
    LangTable langTable;
    LangIndex language = kLangRussian;
    TLogFile log;
    std::wstring exe, folder;
    // The checked home this copy acts on; "" when it may act on nothing.
    std::wstring home;
    JournalContents journal;
    HWND dialog = nullptr;
    bool done = false;
};
extern Uninstaller* g_app;

// Uninstall_win.cpp
std::wstring Text(int32_t id);
std::wstring Decimal(unsigned long value);

// UninstallDialog_win.cpp
// One line in the log view and the same in the uninstall log.
void Say(const std::wstring& line);
// A text of the language file followed by what it speaks of.
void Say(int32_t id, const std::wstring& what = std::wstring());
INT_PTR CALLBACK UninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void OfferToCloseHolders(const RemovalPlan& plan, const std::vector<std::wstring>& anchors);

// RemovalRun_win.cpp
void RunRemoval(bool removeSettings);
void AskProgramsToClose();
bool IsFileStep(const RemovalStep& step);
// Says what became of it; true when something stays behind that was asked to go.
bool Report(const StepResult& result, const std::wstring& what);

// RemovalEnd_win.cpp
// What the removal run left for its end to decide on.
struct RunSummary {
    RemovalPlan plan;
    std::vector<StepEnd> ends; // one per step of plan
    std::vector<std::wstring> remains;
    // keptForLater: records a later run may act on (another account's): the journal and the entry
    // stay for it.
    bool keptOthers = false, keptSettings = false, keptForLater = false, atRestart = false;
};
void EndRemoval(const RunSummary& run);

// SelfCopy_win.cpp
// The folder given after /home on the command line; false when there is none.
bool HomeArgument(std::wstring& home);
bool SameFolder(const std::wstring& a, const std::wstring& b);
bool RunsFromAdminOnlyFolder(const std::wstring& folder);
int RunCopy(const std::wstring& exe, const std::wstring& home);
