// The journal's records left after a removal.
#include "uninstall/Remaining.h"

#include <string_view>

#include "platform/AsciiCase.h"

namespace {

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
        return (record.kind == JournalKind::RegistryKey || record.kind == JournalKind::RegistryValue) &&
               (SamePath(step.path, record.path) || PathIsInside(record.path, step.path));
    case RemovalAction::RemoveFolder:
        return record.kind == JournalKind::Folder && SamePath(step.path, record.path);
    }
    return false;
}

} // namespace

std::vector<JournalRecord> RemainingRecords(const JournalContents& journal, const RemovalPlan& plan,
                                            const std::vector<bool>& gone) {
    std::vector<JournalRecord> remaining;
    for (const JournalRecord& record : journal.records) {
        bool went = false;
        for (size_t i = 0; i < plan.steps.size() && i < gone.size() && !went; ++i)
            went = gone[i] && StepStandsFor(plan.steps[i], record);
        if (!went || record.kind == JournalKind::Language || record.kind == JournalKind::BaseFolder)
            remaining.push_back(record);
    }
    return remaining;
}
