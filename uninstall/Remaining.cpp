// The journal's records left after a removal.
#include "uninstall/Remaining.h"

#include <string_view>

#include "platform/AsciiCase.h"

namespace {

// Decides which of the journal's records are written back after a removal. Each record's fate
// starts as Later, so what nothing settles stays. RemainingRecords takes fates from the steps
// StepStandsFor matches, then, for a record without a step, from the plan's kept list; a last pass
// adds back kept folders and keys that still hold something. Paths match without regard to ASCII
// case or one trailing backslash.
std::string_view Trimmed(std::string_view path) {
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

bool SamePath(std::string_view a, std::string_view b) {
    return SameAsciiNoCase(Trimmed(a), Trimmed(b));
}

bool StepStandsFor(const RemovalStep& step, const JournalRecord& record) {
    switch (step.action) {
    case RemovalAction::RemoveFile:
        return (record.kind == JournalKind::File || record.kind == JournalKind::ReplacedFile) &&
               SamePath(step.path, record.path);
    case RemovalAction::DeleteShortcut:
        return record.kind == JournalKind::Shortcut && SamePath(step.path, record.path);
    case RemovalAction::DeleteRegistryValue:
        return record.kind == JournalKind::RegistryValue && SamePath(step.path, record.path) &&
               SameAsciiNoCase(step.name, record.name);
    case RemovalAction::DeleteRegistryKey:
        return record.kind == JournalKind::RegistryKey && SamePath(step.path, record.path);
    case RemovalAction::DeleteSettingsKey:
        // One step covers the whole tree: a step on Software\A also settles a value recorded under
        // Software\A\B.
        return (record.kind == JournalKind::RegistryKey || record.kind == JournalKind::RegistryValue) &&
               (SamePath(step.path, record.path) || PathIsInside(record.path, step.path));
    case RemovalAction::RemoveFolder:
        return record.kind == JournalKind::Folder && SamePath(step.path, record.path);
    }
    return false;
}

} // namespace

bool LaterRunMayAct(KeepReason reason) {
    // A reason not listed here counts as final and its record is dropped, so a new KeepReason that
    // a later run can meet must be added.
    return reason == KeepReason::Settings || reason == KeepReason::OtherAccount || reason == KeepReason::AccountFolders;
}

std::vector<JournalRecord> RemainingRecords(const JournalContents& journal, const RemovalPlan& plan,
                                            const std::vector<StepEnd>& ends) {
    const std::vector<JournalRecord>& records = journal.records;
    std::vector<StepEnd> fate(records.size(), StepEnd::Later);
    for (size_t r = 0; r < records.size(); ++r) {
        const JournalRecord& record = records[r];
        if (record.kind == JournalKind::Language || record.kind == JournalKind::BaseFolder)
            continue;
        bool stepped = false;
        // A step with no entry in ends settles nothing; its record is treated as if it had no
        // step.
        for (size_t i = 0; i < plan.steps.size() && i < ends.size(); ++i) {
            if (!StepStandsFor(plan.steps[i], record))
                continue;
            // Several steps may stand for one record. The first sets the fate and only Gone
            // overrides it: Kept then Later stays Kept, Later then Gone becomes Gone.
            if (!stepped || ends[i] == StepEnd::Gone)
                fate[r] = ends[i];
            stepped = true;
        }
        // Consulted only when no step matched, so what a step really did outranks the plan's
        // reason.
        for (size_t k = 0; !stepped && k < plan.kept.size(); ++k) {
            const KeptRecord& kept = plan.kept[k];
            if (kept.record.kind == record.kind && SamePath(kept.record.path, record.path) &&
                kept.record.name == record.name && !LaterRunMayAct(kept.reason))
                fate[r] = StepEnd::Kept;
        }
    }
    // A folder or key kept for good that still holds something a later run acts on stays with it,
    // so that run can take it once it is empty.
    auto holdsWhatStays = [&](const JournalRecord& container) {
        const bool key = container.kind == JournalKind::RegistryKey;
        for (size_t r = 0; r < records.size(); ++r) {
            const JournalRecord& record = records[r];
            const bool registry = record.kind == JournalKind::RegistryKey || record.kind == JournalKind::RegistryValue;
            // Language and BaseFolder are Later only by default and hold nothing open. Files and
            // registry records are kept apart, since their paths name different trees.
            if (fate[r] != StepEnd::Later || record.kind == JournalKind::Language ||
                record.kind == JournalKind::BaseFolder || registry != key)
                continue;
            // A value's path is that of its key, so an equal path also means the key holds it.
            if (PathIsInside(record.path, container.path) ||
                (record.kind == JournalKind::RegistryValue && SamePath(record.path, container.path)))
                return true;
        }
        return false;
    };
    std::vector<JournalRecord> remaining;
    for (size_t r = 0; r < records.size(); ++r) {
        const JournalRecord& record = records[r];
        const bool container = record.kind == JournalKind::Folder || record.kind == JournalKind::RegistryKey;
        // Fates no longer change here, so record order does not matter. If C:\A and C:\A\B are
        // both Kept and C:\A\B\f is Later, all three stay, because the file lies inside both
        // folders. A container that is Gone is dropped regardless.
        if (fate[r] == StepEnd::Later || (fate[r] == StepEnd::Kept && container && holdsWhatStays(record)))
            remaining.push_back(record);
    }
    return remaining;
}
