// How a removal ends: with the journal kept for what stays, the entry and the uninstaller with it,
// or with the last steps that remove the entry, the journal and the home.
#include "uninstall/Uninstaller_win.h"

#include "platform/PathWalk.h"
#include "product/JournalFile.h"
#include "product/UninstallHome.h"
#include "uninstall/FinalSteps.h"

namespace {

bool g_forgetFailed = false;

void ReportFinalStep(FinalStep step, const StepResult& result, void* /*context*/) {
    const std::wstring& home = g_app->home;
    switch (step) {
    case FinalStep::Forget:
        g_forgetFailed = true;
        Report(result, JoinPath(home, kJournalFileName));
        break;
    case FinalStep::Entry:
        Report(result, Text(kProgramsEntry));
        break;
    case FinalStep::Journal:
        Report(result, JoinPath(home, kJournalFileName));
        break;
    case FinalStep::Uninstaller:
        Report(result, JoinPath(home, kUninstallerFileName));
        break;
    case FinalStep::Home:
        Report(result, home);
        break;
    }
}

} // namespace

void EndRemoval(const RunSummary& run) {
    Uninstaller& app = *g_app;
    if (!run.remains.empty() || run.atRestart || run.keptForLater) {
        // The journal keeps what a later run can still remove, and the entry and the uninstaller
        // stay for that run; what this run named as kept for good is let go.
        if (DWORD error = RewriteJournal(app.home, RemainingRecords(app.journal, run.plan, run.ends)))
            Report({Outcome::Failed, error}, JoinPath(app.home, kJournalFileName));
        app.log.Write(0, L"inst", 0, L"Uninstall not complete");
        if (!run.remains.empty()) {
            Say(kNotRemovedYet);
            for (const std::wstring& what : run.remains)
                Say(L"    " + what);
        }
        if (run.keptForLater)
            Say(kKeptForLater);
        if (!run.remains.empty())
            Say(kRunAgain);
        if (run.atRestart)
            Say(kRestartFinishes);
        return;
    }
    if (!FinishRemoval(app.home, app.folder, app.journal, ReportFinalStep, nullptr)) {
        app.log.Write(0, L"inst", 0, L"Uninstall not complete");
        Say(g_forgetFailed ? kRunAgain : kEntryStays);
        return;
    }

    std::wstring end = Text(kDone);
    if (run.keptSettings)
        end += L" " + Text(kSettingsKept);
    if (run.keptOthers)
        end += L" " + Text(kOthersKept);
    Say(end);
}
