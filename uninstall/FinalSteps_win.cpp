// The last steps of a complete removal, in the order that a crash between any two cannot spoil.
#include "uninstall/FinalSteps.h"

#include "platform/PathWalk.h"
#include "product/JournalFile.h"

TFinalStepHook g_finalStepHook = nullptr;

namespace {

bool MayGoOn(FinalStep next) {
    return !g_finalStepHook || g_finalStepHook(next);
}

} // namespace

bool FinishRemoval(const std::wstring& home, const std::wstring& aside, const JournalContents& journal,
                   TFinalStepReport report, void* context) {
    const bool hasJournal = journal.status != JournalStatus::Missing;
    if (hasJournal) {
        // First the journal names nothing but its language: a home left with it, once the entry
        // is gone, holds nothing to trust or to lose, so an installation may take it up again.
        std::vector<JournalRecord> language;
        for (const JournalRecord& record : journal.records) {
            if (record.kind == JournalKind::Language)
                language.push_back(record);
        }
        if (!MayGoOn(FinalStep::Forget))
            return false;
        const bool namesNothing =
            journal.status == JournalStatus::Ok && journal.skipped.empty() && language.size() == journal.records.size();
        if (!namesNothing) {
            if (DWORD error = RewriteJournal(home, language)) {
                report(FinalStep::Forget, {Outcome::Failed, error}, context);
                return false;
            }
        }
    }
    if (!MayGoOn(FinalStep::Entry))
        return false;
    const StepResult entry = RemoveProgramsEntry();
    report(FinalStep::Entry, entry, context);
    if (entry.outcome != Outcome::Removed && entry.outcome != Outcome::AlreadyGone)
        return false;
    if (hasJournal) {
        if (!MayGoOn(FinalStep::Journal))
            return true;
        report(FinalStep::Journal, RemoveFromHome(home, kJournalFileName, false), context);
    }
    if (!MayGoOn(FinalStep::Uninstaller))
        return true;
    report(FinalStep::Uninstaller, RemoveHomeUninstaller(home, aside), context);
    if (!MayGoOn(FinalStep::Home))
        return true;
    report(FinalStep::Home, RemoveFromHome(home, L"", true), context);
    return true;
}
