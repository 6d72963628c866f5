// The removal planner: the journal's records checked against the places a run writes.
#include "uninstall/RemovalPlan.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "platform/AsciiCase.h"

namespace {

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = FoldAscii(c);
    return out;
}

std::string_view WithoutTrailingSlash(std::string_view path) {
    if (path.size() > 3 && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

bool IsAncestorOrSame(std::string_view folder, std::string_view path) {
    return SameAsciiNoCase(folder, path) || PathIsInside(path, folder);
}

size_t Depth(std::string_view path) {
    return static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
}

// HKCU\SOFTWARE\<at least one more name>, each name non-empty and free of control characters.
bool IsSoftwareKey(std::string_view key) {
    const std::string_view software = "SOFTWARE\\";
    if (key.size() <= software.size() || !SameAsciiNoCase(key.substr(0, software.size()), software))
        return false;
    key.remove_prefix(software.size());
    size_t start = 0;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            if (i == start)
                return false;
            start = i + 1;
        } else if (static_cast<unsigned char>(key[i]) < 0x20 || key[i] == 0x7F) {
            return false;
        }
    }
    return true;
}

// A path whose last name is a shortcut's: something before ".lnk".
bool IsLinkName(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('\\') + 1);
    return name.size() > 4 && SameAsciiNoCase(name.substr(name.size() - 4), ".lnk");
}

bool IsSettingsKey(std::string_view key) {
    return IsAncestorOrSame(kSettingsKey, key);
}

// Steps of one kind in first-seen order, each path (and value name) once.
class StepList {
public:
    bool Add(RemovalAction action, std::string_view path, std::string_view name = {}, std::string_view sha256 = {},
             uint64_t size = 0, uint64_t written = 0) {
        std::string key = Folded(path) + '\t' + std::string(name);
        if (!seen_.insert(key).second)
            return false;
        steps_.push_back({action, std::string(path), std::string(name), std::string(sha256), size, written});
        return true;
    }
    // Deepest first, in first-seen order within a depth: a bottom-up merge of indices, stable like
    // the library's stable sort and a fraction of its size in the uninstaller.
    void DeepestFirst() {
        const size_t count = steps_.size();
        std::vector<size_t> depth(count), order(count), merged(count);
        for (size_t i = 0; i < count; ++i) {
            depth[i] = Depth(steps_[i].path);
            order[i] = i;
        }
        for (size_t width = 1; width < count; width *= 2) {
            for (size_t start = 0; start < count; start += 2 * width) {
                const size_t middle = std::min(start + width, count), end = std::min(start + 2 * width, count);
                size_t left = start, right = middle;
                for (size_t out = start; out < end; ++out) {
                    const bool takeLeft = right == end || (left < middle && depth[order[left]] >= depth[order[right]]);
                    merged[out] = takeLeft ? order[left++] : order[right++];
                }
            }
            order.swap(merged);
        }
        std::vector<RemovalStep> sorted;
        sorted.reserve(count);
        for (size_t index : order)
            sorted.push_back(std::move(steps_[index]));
        steps_.swap(sorted);
    }
    // The last step added.
    void SetTargetWithin(const std::vector<std::string>& folders) { steps_.back().targetWithin = folders; }
    bool Has(std::string_view path, std::string_view name = {}) const {
        return seen_.count(Folded(path) + '\t' + std::string(name)) != 0;
    }
    void MoveInto(std::vector<RemovalStep>& out) { out.insert(out.end(), steps_.begin(), steps_.end()); }

private:
    std::set<std::string> seen_;
    std::vector<RemovalStep> steps_;
};

} // namespace

bool PathIsInside(std::string_view path, std::string_view folder) {
    path = WithoutTrailingSlash(path);
    folder = WithoutTrailingSlash(folder);
    return path.size() > folder.size() + 1 && path[folder.size()] == '\\' &&
           SameAsciiNoCase(path.substr(0, folder.size()), folder);
}

RemovalPlan PlanRemoval(const JournalContents& journal, const RemovalPlaces& places, bool removeSettings) {
    RemovalPlan plan;
    if (journal.status != JournalStatus::Ok)
        return plan;

    std::set<std::string> keptSeen;
    auto keep = [&](const JournalRecord& record, KeepReason reason) {
        std::string key = static_cast<char>('A' + static_cast<int>(record.kind)) + Folded(record.path) + '\t' + record.name;
        if (keptSeen.insert(key).second)
            plan.kept.push_back({record, reason});
    };

    std::vector<std::string> bases;
    for (const JournalRecord& record : journal.records) {
        if (record.kind != JournalKind::BaseFolder)
            continue;
        if (IsPlainDrivePath(record.path))
            bases.emplace_back(WithoutTrailingSlash(record.path));
        else
            keep(record, KeepReason::NotAPath);
    }
    auto insideBase = [&](std::string_view path) {
        return std::any_of(bases.begin(), bases.end(),
                           [&](const std::string& base) { return PathIsInside(path, base); });
    };
    auto isSystemFolder = [&](std::string_view path) {
        if (!places.windows.empty() && SameAsciiNoCase(WithoutTrailingSlash(path), WithoutTrailingSlash(places.windows)))
            return true;
        return std::any_of(places.keepFolders.begin(), places.keepFolders.end(), [&](const std::string& folder) {
            return SameAsciiNoCase(WithoutTrailingSlash(path), WithoutTrailingSlash(folder));
        });
    };
    auto inShortcutFolder = [&](std::string_view path, const std::string& programs, const std::string& desktop) {
        size_t slash = path.rfind('\\');
        std::string_view folder = path.substr(0, slash);
        if (!IsLinkName(path))
            return false;
        for (const std::string* place : {&programs, &desktop}) {
            if (IsPlainDrivePath(*place) && SameAsciiNoCase(folder, WithoutTrailingSlash(*place)))
                return true;
        }
        return false;
    };
    // Records without an account come from runs that did not name one: taken as this account's.
    auto otherAccount = [&](const JournalRecord& record) {
        return !record.account.empty() && record.account != places.account;
    };
    auto foldersOf = [&](const std::string& account) -> const AccountFolders* {
        for (const AccountFolders& folders : places.otherAccounts) {
            if (folders.account == account && !(folders.programs.empty() && folders.desktop.empty()))
                return &folders;
        }
        return nullptr;
    };
    const FileNow unread;
    auto fileNow = [&](std::string_view path) -> const FileNow& {
        for (const FileNow& file : places.files) {
            if (SameAsciiNoCase(file.path, path))
                return file;
        }
        return unread;
    };

    // Every run's records of one file, merged: whether a finished run wrote it new, the last finished
    // record, whose digest is what the file held when that run ended, and the records of unfinished
    // steps, each of whose digests the file may hold now.
    struct FileHistory {
        const JournalRecord* first; // whose spelling of the path the step takes
        const JournalRecord* last;  // the last finished record, or null
        const JournalRecord* lastPlanned;
        bool writtenNew;
        std::vector<const JournalRecord*> unfinished;
    };
    std::vector<FileHistory> fileHistories;
    auto noteFile = [&](const JournalRecord& record) {
        FileHistory* history = nullptr;
        for (FileHistory& known : fileHistories) {
            if (SameAsciiNoCase(known.first->path, record.path))
                history = &known;
        }
        if (!history) {
            fileHistories.push_back({&record, nullptr, nullptr, false, {}});
            history = &fileHistories.back();
        }
        history->lastPlanned = &record;
        if (record.unfinished) {
            history->unfinished.push_back(&record);
            return;
        }
        history->last = &record;
        history->writtenNew = history->writtenNew || record.kind == JournalKind::File;
    };
    std::vector<const JournalRecord*> unfinishedValues;

    // The settings key is this account's HKEY_CURRENT_USER's, unless the journal shows that every run
    // was another account's: then this one's settings are not the product's to remove.
    bool namesAnAccount = false, namesThisAccount = false;
    for (const JournalRecord& record : journal.records) {
        namesAnAccount = namesAnAccount || !record.account.empty();
        namesThisAccount = namesThisAccount || (!record.account.empty() && !otherAccount(record));
    }
    const bool settingsRefused = removeSettings && namesAnAccount && !namesThisAccount;
    removeSettings = removeSettings && !settingsRefused;

    StepList shortcuts, files, values, keys, folders;
    const JournalRecord* otherSettings = nullptr;
    for (const JournalRecord& record : journal.records) {
        switch (record.kind) {
        case JournalKind::Language:
        case JournalKind::BaseFolder:
            break;
        case JournalKind::File:
        case JournalKind::ReplacedFile:
            if (!IsPlainDrivePath(record.path) || record.path.back() == '\\')
                keep(record, KeepReason::NotAPath);
            else if (!insideBase(record.path))
                keep(record, KeepReason::OutsidePlaces);
            else
                noteFile(record);
            break;
        case JournalKind::Folder: {
            std::string_view folder = WithoutTrailingSlash(record.path);
            bool nearBase = std::any_of(bases.begin(), bases.end(), [&](const std::string& base) {
                return IsAncestorOrSame(folder, base) || PathIsInside(folder, base);
            });
            if (!IsPlainDrivePath(record.path))
                keep(record, KeepReason::NotAPath);
            else if (isSystemFolder(folder))
                keep(record, KeepReason::SystemFolder);
            else if (!nearBase)
                keep(record, KeepReason::OutsidePlaces);
            else
                folders.Add(RemovalAction::RemoveFolder, folder);
            break;
        }
        case JournalKind::Shortcut: {
            const AccountFolders* theirs = otherAccount(record) ? foldersOf(record.account) : nullptr;
            if (!IsPlainDrivePath(record.path) || record.path.back() == '\\')
                keep(record, KeepReason::NotAPath);
            else if (otherAccount(record) && !theirs)
                keep(record, KeepReason::AccountFolders);
            else if (inShortcutFolder(record.path, theirs ? theirs->programs : places.programs,
                                      theirs ? theirs->desktop : places.desktop))
                shortcuts.Add(RemovalAction::DeleteShortcut, record.path);
            else if (IsLinkName(record.path) && !bases.empty() && shortcuts.Add(RemovalAction::DeleteShortcut, record.path))
                // The shell's folders may have moved since the run saved it there: it goes where it
                // was recorded, once it proves to be a link to what a run installed.
                shortcuts.SetTargetWithin(bases);
            else if (!shortcuts.Has(record.path))
                keep(record, KeepReason::OutsidePlaces);
            break;
        }
        case JournalKind::RegistryKey:
        case JournalKind::RegistryValue:
            if (!IsSoftwareKey(record.path)) {
                keep(record, KeepReason::NotUnderSoftware);
            } else if (otherAccount(record)) {
                keep(record, KeepReason::OtherAccount);
                if (IsSettingsKey(record.path) && !otherSettings)
                    otherSettings = &record;
            } else if (IsSettingsKey(record.path) && !removeSettings) {
                keep(record, KeepReason::Settings);
            } else if (IsSettingsKey(record.path)) {
                break; // the whole settings key goes below
            } else if (record.kind == JournalKind::RegistryKey) {
                keys.Add(RemovalAction::DeleteRegistryKey, record.path);
            } else if (record.unfinished) {
                unfinishedValues.push_back(&record);
            } else {
                values.Add(RemovalAction::DeleteRegistryValue, record.path, record.name);
            }
            break;
        }
    }
    for (const FileHistory& history : fileHistories) {
        const FileNow& now = fileNow(history.first->path);
        // What an unfinished step would have made is the run's, whatever came before it.
        const auto made = now.sha256.empty() ? history.unfinished.end()
                                             : std::find_if(history.unfinished.begin(), history.unfinished.end(),
                                                            [&](const JournalRecord* record) {
                                                                return record->sha256 == now.sha256;
                                                            });
        if (made != history.unfinished.end()) {
            // Judged again at its delete against what the step would have made.
            files.Add(RemovalAction::RemoveFile, history.first->path, {}, (*made)->sha256, (*made)->size,
                      (*made)->written);
            continue;
        }
        if (!history.last) {
            // Only unfinished steps planned it, and it is not what they would have made: nothing of
            // theirs is there, or something that is not theirs.
            if (!now.missing)
                keep(*history.lastPlanned, history.lastPlanned->kind == JournalKind::ReplacedFile
                                               ? KeepReason::ReplacedFile
                                               : KeepReason::Changed);
            continue;
        }
        const std::string& written = history.last->sha256;
        const bool known = !written.empty() && !now.sha256.empty();
        if (known && now.sha256 != written)
            keep(*history.last, KeepReason::Changed);
        else if (!written.empty() || history.writtenNew)
            files.Add(RemovalAction::RemoveFile, history.first->path, {}, written, history.last->size,
                      history.last->written);
        else
            keep(*history.last, KeepReason::ReplacedFile);
    }
    // A value several items of the step planned is judged once, against every data they would have
    // written: the run may have stopped after any of them.
    for (size_t index = 0; index < unfinishedValues.size(); ++index) {
        const JournalRecord* record = unfinishedValues[index];
        const auto sameValue = [&](const JournalRecord* other) {
            return SameAsciiNoCase(other->path, record->path) && other->name == record->name;
        };
        if (values.Has(record->path, record->name) ||
            std::any_of(unfinishedValues.begin(), unfinishedValues.begin() + static_cast<std::ptrdiff_t>(index),
                        sameValue))
            continue; // a finished step made it, or it was judged with an earlier record
        const ValueNow* now = nullptr;
        for (const ValueNow& value : places.values) {
            if (SameAsciiNoCase(value.key, record->path) && value.name == record->name)
                now = &value;
        }
        if (now && now->missing)
            continue;
        const bool made = now && std::any_of(unfinishedValues.begin(), unfinishedValues.end(),
                                             [&](const JournalRecord* other) {
                                                 return sameValue(other) && !other->sha256.empty() &&
                                                        now->sha256 == other->sha256;
                                             });
        if (made)
            values.Add(RemovalAction::DeleteRegistryValue, record->path, record->name);
        else
            keep(*record, KeepReason::Changed);
    }
    if (settingsRefused)
        keep(otherSettings ? *otherSettings : JournalRecord{JournalKind::RegistryKey, kSettingsKey},
             KeepReason::OtherAccount);

    shortcuts.MoveInto(plan.steps);
    files.MoveInto(plan.steps);
    values.MoveInto(plan.steps);
    if (removeSettings)
        plan.steps.push_back({RemovalAction::DeleteSettingsKey, kSettingsKey, {}});
    keys.DeepestFirst();
    keys.MoveInto(plan.steps);
    folders.DeepestFirst();
    folders.MoveInto(plan.steps);
    return plan;
}
