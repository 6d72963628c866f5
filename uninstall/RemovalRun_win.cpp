// The removal run: what the journal's plan keeps is named, the programs holding files are asked to
// close, and each step runs, a file that cannot go now being moved to go at the next restart.
#include "uninstall/Uninstaller_win.h"

#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "product/ProductWindows.h"
#include "uninstall/FileJudge_win.h"
#include "uninstall/Remaining.h"
#include "uninstall/RemovalPlaces.h"

namespace {

// Asked to close, the product's windows take this long at most before removal goes on anyway.
const DWORD kCloseWait = 3000;
const DWORD kClosePoll = 100;

// A path as the user knows it: an HKCU key with its root, a value with its name after it.
std::wstring Describe(const std::string& path, bool key, const std::string* value) {
    std::wstring what = key ? L"HKEY_CURRENT_USER\\" : L"";
    what += Widen(path);
    if (value)
        what += L" [" + Widen(*value) + L"]";
    return what;
}

std::wstring Describe(const RemovalStep& step) {
    const bool value = step.action == RemovalAction::DeleteRegistryValue;
    return Describe(step.path,
                    value || step.action == RemovalAction::DeleteRegistryKey ||
                        step.action == RemovalAction::DeleteSettingsKey,
                    value ? &step.name : nullptr);
}

std::wstring Describe(const JournalRecord& record) {
    const bool value = record.kind == JournalKind::RegistryValue;
    return Describe(record.path, value || record.kind == JournalKind::RegistryKey, value ? &record.name : nullptr);
}

// A file that cannot be deleted may still be moved (a running program's, a loaded library's): by
// handle into this copy's own folder, on the same volume, where it goes at the next restart. A
// recorded file is judged first, through the handle that moves it: nothing looks at it again.
StepResult RemoveAtRestart(const RemovalStep& step, const std::vector<std::wstring>& anchors, int number) {
    std::wstring name;
    TFolderChain from, to;
    UniqueHandle file;
    const bool judged = step.action == RemovalAction::RemoveFile;
    DWORD error = from.OpenFolderOf(Widen(step.path), anchors, name);
    if (error == ERROR_SUCCESS)
        error = from.OpenItem(name, DELETE | (judged ? FILE_READ_DATA : 0), false, file);
    if (error == ERROR_SUCCESS && judged) {
        switch (JudgeHeldFile(file.get(), step)) {
        case Verdict::Same:
            break;
        case Verdict::Other:
            return {Outcome::Changed, 0};
        case Verdict::Unreadable:
            return {Outcome::Unreadable, GetLastError()};
        }
    }
    if (error == ERROR_SUCCESS)
        error = to.OpenPath(g_app->folder);
    const std::wstring aside = L"held-" + Decimal(static_cast<unsigned long>(number)) + L"-" + name;
    if (error == ERROR_SUCCESS)
        error = to.Rename(file.get(), aside, false);
    file.reset();
    // By path: this copy's folder was made by CreateAdminOnlyFolder, so until the restart no one but
    // an administrator can put anything else under the name.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(JoinPath(g_app->folder, aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        error = GetLastError();
    return error == ERROR_SUCCESS ? StepResult{Outcome::AtRestart, 0} : StepResult{Outcome::Failed, error};
}

} // namespace

// Says what became of it; true when something stays behind that was asked to go.
bool Report(const StepResult& result, const std::wstring& what) {
    switch (result.outcome) {
    case Outcome::Removed:
        Say(kRemoved, what);
        return false;
    case Outcome::AlreadyGone:
        Say(kAlreadyGone, what);
        return false;
    case Outcome::AtRestart:
        Say(kAtRestart, what);
        return false;
    case Outcome::NotEmpty:
        Say(kKeptNotEmpty, what);
        return true;
    case Outcome::ThroughLink:
        Say(kKeptThroughLink, what);
        return true;
    case Outcome::Changed:
        Say(kKeptChanged, what);
        return true;
    case Outcome::Unreadable:
        Say(kKeptUnreadable, what);
        return true;
    case Outcome::Failed:
        break;
    }
    Say(kNotRemoved, what + L" (" + Decimal(result.error) + L")");
    g_app->log.Write(2, L"inst", result.error, L"%s", what.c_str());
    return true;
}

void AskProgramsToClose() {
    Say(kAskingToClose);
    AskProductWindowsToClose();
    for (DWORD waited = 0; waited < kCloseWait && AnyProductWindowOpen(); waited += kClosePoll)
        Sleep(kClosePoll);
}

bool IsFileStep(const RemovalStep& step) {
    return step.action == RemovalAction::RemoveFile || step.action == RemovalAction::DeleteShortcut;
}

void RunRemoval(bool removeSettings) {
    Uninstaller& app = *g_app;
    // Each folder the removal reads or deletes in is walked once and held until it ends.
    TRunFolders folders(ShellAnchors());
    app.log.Write(0, L"inst", 0, L"Uninstall started");
    RunSummary run;
    if (app.journal.status == JournalStatus::Ok) {
        AskProgramsToClose();
        run.plan = PlanRemoval(app.journal, ResolvePlaces(app.journal), removeSettings);
        for (const KeptRecord& kept : run.plan.kept) {
            int32_t reason = kKeptOutside;
            switch (kept.reason) {
            case KeepReason::Settings:
                run.keptSettings = true;
                continue;
            case KeepReason::NotAPath:
                reason = kKeptNotAPath;
                break;
            case KeepReason::OutsidePlaces:
                reason = kKeptOutside;
                break;
            case KeepReason::NotUnderSoftware:
                reason = kKeptNotSoftware;
                break;
            case KeepReason::ReplacedFile:
                reason = kKeptReplaced;
                break;
            case KeepReason::SystemFolder:
                reason = kKeptSystemFolder;
                break;
            case KeepReason::Changed:
                reason = kKeptChanged;
                break;
            case KeepReason::OtherAccount:
                reason = kKeptOtherAccount;
                break;
            case KeepReason::AccountFolders:
                reason = kKeptAccountFolders;
                break;
            }
            // Another account's records wait for that account's run, with the journal and the entry;
            // the rest are named here and let go with the journal.
            run.keptForLater = run.keptForLater || LaterRunMayAct(kept.reason);
            run.keptOthers = true;
            Say(reason, Describe(kept.record));
        }
        for (const SkippedLine& line : app.journal.skipped)
            Say(line.cutShort ? kSkippedCutShort : kSkippedDamaged, Decimal(static_cast<unsigned long>(line.line)));
        run.keptOthers = run.keptOthers || !app.journal.skipped.empty();
        const std::vector<std::wstring> anchors = ShellAnchors();
        OfferToCloseHolders(run.plan, anchors);
        for (const RemovalStep& step : run.plan.steps) {
            StepResult result = RunStep(step, anchors);
            // A shortcut that must prove itself first is not moved unjudged.
            if (result.outcome == Outcome::Failed && IsFileStep(step) && step.targetWithin.empty()) {
                StepResult later = RemoveAtRestart(step, anchors, static_cast<int>(run.ends.size()));
                if (later.outcome == Outcome::AtRestart)
                    result = later;
            }
            std::wstring what = Describe(step);
            const bool stays = Report(result, what);
            StepEnd end = stays ? StepEnd::Kept : StepEnd::Gone;
            // What is held or could not be read stays recorded, for a later run to remove or judge;
            // what waits for the restart stays recorded until a run finds it gone.
            if (result.outcome == Outcome::Failed || result.outcome == Outcome::Unreadable) {
                end = StepEnd::Later;
                run.remains.push_back(std::move(what));
            } else if (result.outcome == Outcome::AtRestart) {
                end = StepEnd::Later;
                run.atRestart = true;
            } else {
                run.keptOthers = stays || run.keptOthers;
            }
            run.ends.push_back(end);
        }
    }
    EndRemoval(run);
}
