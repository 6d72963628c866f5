// Carries out one install-script item: folders, payload files, registry values and keys,
// shortcuts, each step reported to the log and the progress view; and plans the journal's records
// of what an item will make, which the run writes before the item is carried out.
#include "engine/Executor.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

#include "engine/Journaling.h"
#include "engine/PathRules.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "platform/AutoWin.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "platform/Shortcut.h"
#include "platform/TextJoin.h"
#include "platform/Utf8.h"

namespace {

// A text taken from the script, widened into the engine's fixed buffer.
struct ScriptText {
    wchar_t text[kTextCapacity];
    explicit ScriptText(const char* narrow) { ToWide(narrow, text, kTextCapacity); }
    operator const wchar_t*() const { return text; }
};

// The only registry root a script can name; any other key text gives no root, so every
// operation on it fails instead of landing somewhere the script did not say.
HKEY RootOf(pugi::xml_node item) {
    return KeywordEquals(item.attribute("key").value(), "HKEY_CURRENT_USER") ? HKEY_CURRENT_USER : nullptr;
}

void CopyText(wchar_t* to, const wchar_t* from) { lstrcpynW(to, from, kTextCapacity); }

bool SamePath(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool Contains(const std::vector<std::wstring>& paths, const wchar_t* path) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& known) { return SamePath(known, path); });
}

// Plans kind for each name that no earlier item of the step planned already, and notes it as planned.
bool PlanEach(TJournal& journal, JournalKind kind, const std::vector<std::wstring>& names,
              std::vector<std::wstring>& planned) {
    for (const std::wstring& name : names) {
        if (Contains(planned, name.c_str()))
            continue;
        if (!journal.Plan(kind, name.c_str()))
            return false;
        planned.push_back(name);
    }
    return true;
}

// folder, a backslash and name, into next; false when it would not fit.
bool NextFolder(const wchar_t* folder, const wchar_t* name, wchar_t* next) {
    CopyText(next, folder);
    return AddBackslash(next) && JoinText(next, kTextCapacity, {next, name});
}

bool CreateDir(TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    wchar_t next[kTextCapacity];
    if (!NextFolder(folder, name, next)) {
        JoinText(report.line, kReportLineRoom, {L"Directory not created: ", folder, SeparatorAfter(folder), name});
        report.LogThenView(report.line, kReportCapacity);
        return false;
    }
    CopyText(folder, next);
    bool ok = MakeFolder(folder) == ERROR_SUCCESS;
    JoinText(report.line, kReportLineRoom, {ok ? L"Create directory: " : L"Directory not created: ", folder});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

bool PlanCreateDir(TJournal& journal, StepPlan& step, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    wchar_t next[kTextCapacity];
    if (!NextFolder(folder, name, next))
        return true; // the item fails before it makes anything
    CopyText(folder, next);
    return PlanFolders(journal, step, folder);
}

void BackDir(wchar_t* folder) {
    PathRemoveBackslashW(folder);
    PathRemoveFileSpecW(folder);
}

// The payload file's path in folder, which gets its backslash; false when either does not fit.
bool PayloadTarget(wchar_t* folder, const wchar_t* name, wchar_t* target) {
    return AddBackslash(folder) && JoinText(target, kTextCapacity, {folder, name});
}

// Whether the file at target holds something that no run recorded writing there: content the user
// changed since. A file no run wrote is not the user's change that anyone could tell; nor is one
// that cannot be read, which the copy then meets; nor a program or a library, which a reinstall
// replaces as a repair. Size and last-write time decide where they can (JudgeStamp); the file is
// read whole only where they cannot.
bool ChangedSinceWritten(const RunFacts& facts, const wchar_t* target) {
    if (IsProgramImageName(target))
        return false;
    std::vector<const JournalRecord*> written;
    for (const JournalRecord& record : facts.earlierFiles) {
        if (SamePath(Widen(record.path), target))
            written.push_back(&record);
    }
    if (written.empty())
        return false;
    // The folder may be one a standard user can write: the file is only read, never followed as a link.
    UniqueHandle file(CreateFileW(target, FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size = {};
    FILETIME lastWrite = {};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size) || !GetFileTime(file.get(), nullptr, nullptr, &lastWrite))
        return false;
    const FileStamp now = {static_cast<uint64_t>(size.QuadPart),
                           (static_cast<uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime};
    bool hash = false;
    for (const JournalRecord* record : written) {
        switch (JudgeStamp(*record, now, facts.journalWritten)) {
        case StampSays::Same:
            return false;
        case StampSays::Hash:
            hash = true;
            break;
        case StampSays::Changed:
            break;
        }
    }
    if (!hash)
        return true;
    uint8_t digest[kSha256Bytes];
    if (!HandleSha256(file.get(), digest))
        return false;
    const std::string digestNow = FormatSha256(digest);
    return std::none_of(written.begin(), written.end(), [&](const JournalRecord* record) {
        return record->size == now.size && record->sha256 == digestNow;
    });
}

// Whether path may take the shipped version of a kept file: nothing is there, or what is there is
// what an earlier run wrote (its own shipped version), unchanged. Anything else there may be the
// user's, and is never written over.
bool FreeForShipped(const RunFacts& facts, const wchar_t* path) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    const bool recorded = std::any_of(facts.earlierFiles.begin(), facts.earlierFiles.end(),
                                      [&](const JournalRecord& record) { return SamePath(Widen(record.path), path); });
    return recorded && !ChangedSinceWritten(facts, path);
}

// The name the shipped version of target goes under (a buffer of kTextCapacity units): target with
// kShippedSuffix, or with kShippedSuffix and 2 to 99 where the names before are taken. False when
// none is free or fits.
bool ShippedName(const RunFacts& facts, const wchar_t* target, wchar_t* shipped) {
    for (int number = 1; number < 100; ++number) {
        wchar_t digits[4] = L"";
        if (number > 1)
            wsprintfW(digits, L"%d", number);
        if (!JoinText(shipped, kTextCapacity, {target, kShippedSuffix, digits}))
            return false;
        if (FreeForShipped(facts, shipped))
            return true;
    }
    return false;
}

const PayloadFacts* FactsOf(const RunFacts& facts, UINT id) {
    for (const PayloadFacts& payload : facts.payloads) {
        if (payload.id == id)
            return &payload;
    }
    return nullptr;
}

const KeptFile* KeptFileOf(const StepPlan& step, const wchar_t* target) {
    for (const KeptFile& kept : step.keptFiles) {
        if (SamePath(kept.target, target))
            return &kept;
    }
    return nullptr;
}

// The folder part of path, without its last backslash.
std::wstring FolderPart(const wchar_t* path) {
    std::wstring folder = path;
    const size_t slash = folder.find_last_of(L'\\');
    folder.resize(slash == std::wstring::npos ? 0 : slash);
    return folder;
}

void NoteFileFolder(StepPlan& step, const wchar_t* path) {
    const std::wstring folder = FolderPart(path);
    if (!folder.empty() && !Contains(step.fileFolders, folder.c_str()))
        step.fileFolders.push_back(folder);
}

bool PlanCopyPayload(TJournal& journal, StepPlan& step, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    wchar_t target[kTextCapacity] = L"", shipped[kTextCapacity] = L"";
    if (!PayloadTarget(folder, name, target))
        return true;
    NoteFileFolder(step, target);
    const wchar_t* written = target;
    const DWORD attributes = GetFileAttributesW(target);
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // The same file planned twice by one run was not changed by the user between the two.
    const KeptFile* kept = KeptFileOf(step, target);
    if (kept) {
        written = kept->shipped.c_str();
        existed = GetFileAttributesW(written) != INVALID_FILE_ATTRIBUTES;
    } else if (existed && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && step.facts &&
               ChangedSinceWritten(*step.facts, target) && ShippedName(*step.facts, target, shipped)) {
        step.keptFiles.push_back({target, shipped});
        written = shipped;
        existed = GetFileAttributesW(written) != INVALID_FILE_ATTRIBUTES;
    }
    const PayloadFacts* payload = step.facts ? FactsOf(*step.facts, ItemPayloadId(item)) : nullptr;
    return journal.Plan(existed ? JournalKind::ReplacedFile : JournalKind::File, written, nullptr,
                        payload ? payload->size : 0, payload ? payload->sha256 : std::string(),
                        step.facts ? step.facts->stamp : 0);
}

bool CopyPayload(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item,
                 const StepPlan* step) {
    ScriptText name(ElementText(item));
    wchar_t target[kTextCapacity] = L"";
    const bool fits = PayloadTarget(folder, name, target);
    const wchar_t* writtenName = name;
    const KeptFile* kept = fits && step ? KeptFileOf(*step, target) : nullptr;
    if (kept) {
        writtenName = kept->shipped.c_str() + lstrlenW(folder);
        JoinText(report.line, kReportLineRoom,
                 {L"Changed since installed, kept: ", target, L"; the new version is ", kept->shipped.c_str()});
        report.LogThenView(report.line, kReportCapacity);
    }
    FILETIME stamp = {};
    const uint64_t ticks = step && step->facts ? step->facts->stamp : 0;
    stamp.dwLowDateTime = static_cast<DWORD>(ticks);
    stamp.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    bool ok = fits && ExtractResource(job.module, ItemPayloadId(item), folder, writtenName, nullptr,
                                      ticks != 0 ? &stamp : nullptr);
    JoinText(report.line, kReportLineRoom,
             {ok ? L"Copy file: " : L"File not copied: ", writtenName, L" to ", folder, writtenName});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

void DeleteReg(TRegistry& registry, pugi::xml_node item) {
    if (!KeywordEquals(item.attribute("type").value(), "REG_NAME")) return;
    HKEY root = RootOf(item);
    ScriptText subKey(item.attribute("subkey").value());
    ScriptText name(ElementText(item));
    if (registry.ValueExists(root, subKey, name)) registry.DeleteValue(root, subKey, name);
}

// A value item as the script gives it, with the current folder put in for the placeholder.
struct ValueItem {
    HKEY root;
    bool replace;
    bool isDword;
    const char* valueAttribute;
    ScriptText keyText, subKey, value, name;
    ValueItem(pugi::xml_node item, const wchar_t* folder, bool dword)
        : root(RootOf(item)), replace(KeywordEquals(item.attribute("replace").value(), "yes")), isDword(dword),
          valueAttribute(item.attribute("value").value()), keyText(item.attribute("key").value()),
          subKey(item.attribute("subkey").value()), value(valueAttribute), name(ElementText(item)) {
        if (!isDword && IsInstallPathPlaceholder(valueAttribute)) CopyText(value.text, folder);
    }
    // The data's digest as the journal records a value's.
    std::string Digest() const {
        if (isDword) {
            const DWORD number = ReadUnsigned(valueAttribute);
            return RegistryValueSha256(REG_DWORD, &number, sizeof number);
        }
        return RegistryValueSha256(REG_SZ, value.text, static_cast<DWORD>(sizeof(wchar_t) * (lstrlenW(value) + 1)));
    }
};

bool WriteValue(const InstallJob& job, TReportChannel& report, const wchar_t* folder, pugi::xml_node item,
                bool isDword) {
    TRegistry& registry = *job.registry;
    const ValueItem v(item, folder, isDword);
    if (!v.replace && registry.ValueExists(v.root, v.subKey, v.name)) return true;
    // The success line is assembled before the write, so a value that could not be reported in
    // full is never written either: the item fails as a whole.
    bool written = JoinText(report.line, kReportCapacity,
                            {L"Created registry value in: ", v.keyText, SeparatorAfter(v.keyText), v.subKey,
                             L" Name: ", v.name, L" Value: ", v.value}) &&
                   (isDword ? registry.WriteDword(v.root, v.subKey, v.name, ReadUnsigned(v.valueAttribute))
                            : registry.WriteString(v.root, v.subKey, v.name, v.value));
    if (written) {
        report.Log(report.line);
        return true;
    }
    report.View(isDword ? L"Registry dword key value not created: " : L"Registry text key value not created: ");
    return false;
}

// Whether the key at subKey under HKEY_CURRENT_USER is there, as the step found it before its first
// act; a key an earlier item planned to make is not.
bool KeyThere(TRegistry& registry, StepPlan& step, const wchar_t* subKey) {
    if (Contains(step.presentKeys, subKey))
        return true;
    if (Contains(step.keys, subKey) || !registry.KeyExists(HKEY_CURRENT_USER, subKey))
        return false;
    step.presentKeys.push_back(subKey);
    return true;
}

// Plans the keys of subKey's chain that are missing and no earlier item of the step planned.
bool PlanMissingKeys(TRegistry& registry, TJournal& journal, StepPlan& step, const wchar_t* subKey) {
    // A key already planned had its whole missing chain planned with it.
    if (Contains(step.keys, subKey))
        return true;
    return PlanEach(journal, JournalKind::RegistryKey, MissingKeys(registry, subKey), step.keys);
}

bool PlanValue(const InstallJob& job, TJournal& journal, StepPlan& step, const wchar_t* folder, pugi::xml_node item,
               bool isDword) {
    TRegistry& registry = *job.registry;
    const ValueItem v(item, folder, isDword);
    if (!v.root)
        return true;
    // A value that is there already has its key, and is not the run's to remove.
    const bool keyThere = KeyThere(registry, step, v.subKey);
    if (keyThere && registry.ValueExists(v.root, v.subKey, v.name))
        return true;
    return (keyThere || PlanMissingKeys(registry, journal, step, v.subKey)) &&
           journal.Plan(JournalKind::RegistryValue, v.subKey, v.name, 0, v.Digest());
}

// A subkey item's full path under its root; false when it does not fit.
bool SubKeyPath(pugi::xml_node item, wchar_t* path) {
    ScriptText subKey(item.attribute("subkey").value());
    ScriptText name(ElementText(item));
    return JoinText(path, kTextCapacity, {subKey, SeparatorAfter(subKey), name});
}

bool WriteSubKey(const InstallJob& job, TReportChannel& report, pugi::xml_node item) {
    TRegistry& registry = *job.registry;
    HKEY root = RootOf(item);
    ScriptText keyText(item.attribute("key").value());
    ScriptText subKey(item.attribute("subkey").value());
    ScriptText name(ElementText(item));
    wchar_t path[kTextCapacity];
    bool fits = SubKeyPath(item, path);
    if (fits && registry.KeyExists(root, path)) return true;
    bool ok = fits && registry.CreateKey(root, path);
    JoinText(report.line, kReportLineRoom,
             {ok ? L"Created registry Subkey: " : L"Registry Subkey not created: ", keyText, SeparatorAfter(keyText),
              subKey, SeparatorAfter(subKey), name});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

bool PlanSubKey(const InstallJob& job, TJournal& journal, StepPlan& step, pugi::xml_node item) {
    wchar_t path[kTextCapacity];
    if (!RootOf(item) || !SubKeyPath(item, path) || KeyThere(*job.registry, step, path))
        return true;
    return PlanMissingKeys(*job.registry, journal, step, path);
}

bool WriteReg(const InstallJob& job, TReportChannel& report, const wchar_t* folder, pugi::xml_node item) {
    const char* type = item.attribute("type").value();
    if (KeywordEquals(type, "REG_DWORD")) return WriteValue(job, report, folder, item, true);
    if (KeywordEquals(type, "REG_TEXT")) return WriteValue(job, report, folder, item, false);
    if (KeywordEquals(type, "REG_SUBKEY")) return WriteSubKey(job, report, item);
    return true;
}

bool PlanReg(const InstallJob& job, TJournal& journal, StepPlan& step, const wchar_t* folder, pugi::xml_node item) {
    const char* type = item.attribute("type").value();
    if (KeywordEquals(type, "REG_DWORD")) return PlanValue(job, journal, step, folder, item, true);
    if (KeywordEquals(type, "REG_TEXT")) return PlanValue(job, journal, step, folder, item, false);
    if (KeywordEquals(type, "REG_SUBKEY")) return PlanSubKey(job, journal, step, item);
    return true;
}

// Where a shortcut item puts its link and what it points at; folder gets its backslash, as
// carrying the item out gives it.
struct LinkPlace {
    wchar_t target[kTextCapacity];
    wchar_t linkFolder[MAX_PATH] = L"";
    wchar_t linkPath[kTextCapacity];
    bool fits = false;
    bool skip = false;

    LinkPlace(const InstallJob& job, wchar_t* folder, pugi::xml_node item) {
        ScriptText name(ElementText(item));
        ScriptText linkName(item.attribute("link_name").value());
        const char* where = item.attribute("path").value();
        fits = JoinText(target, kTextCapacity, {folder, SeparatorAfter(folder), name});
        // A path keyword outside the two known places names no folder, and the item fails.
        HRESULT found = E_INVALIDARG;
        if (KeywordEquals(where, "STARTMENU_USER")) {
            found = SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, linkFolder);
        } else if (KeywordEquals(where, "DESKTOP")) {
            found = SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, linkFolder);
            skip = !job.desktopShortcut;
        }
        if (FAILED(found)) linkFolder[0] = L'\0';
        fits = fits && SUCCEEDED(found) &&
               JoinText(linkPath, kTextCapacity, {linkFolder, SeparatorAfter(linkFolder), linkName, L".lnk"});
        fits = AddBackslash(folder) && fits;
    }
};

bool CreateLink(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    const LinkPlace place(job, folder, item);
    if (place.skip) return true;
    ScriptText linkName(item.attribute("link_name").value());
    int iconIndex = ReadSigned(item.attribute("icon_id").value());
    bool ok = place.fits &&
              CreateShortcut(place.linkPath, place.target, folder, nullptr, SW_SHOWNORMAL, place.target, iconIndex);
    JoinText(report.line, kReportLineRoom,
             {ok ? L"Created a shortcut: " : L"Shortcut not created: ", place.linkFolder,
              SeparatorAfter(place.linkFolder), linkName, L".lnk"});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

} // namespace

bool PlanFolders(TJournal& journal, StepPlan& step, const wchar_t* path) {
    return PlanEach(journal, JournalKind::Folder, MissingFolders(path), step.folders);
}

bool PlanItem(const InstallJob& job, StepPlan& step, wchar_t* folder, pugi::xml_node item) {
    TJournal& journal = *job.journal;
    switch (ItemOperation(item)) {
    case Operation::CreateDir:
        return PlanCreateDir(journal, step, folder, item);
    case Operation::BackDir:
        BackDir(folder);
        return true;
    case Operation::CopyPayload:
        return PlanCopyPayload(journal, step, folder, item);
    case Operation::WriteReg:
        return PlanReg(job, journal, step, folder, item);
    case Operation::CreateLink: {
        const LinkPlace place(job, folder, item);
        if (place.skip || !place.fits)
            return true;
        NoteFileFolder(step, place.linkPath);
        return journal.Plan(JournalKind::Shortcut, place.linkPath);
    }
    case Operation::DeleteReg: // removes, makes nothing
    case Operation::None:
        break;
    }
    return true;
}

bool ExecuteItem(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item,
                 const StepPlan* step) {
    switch (ItemOperation(item)) {
    case Operation::CreateDir:
        return CreateDir(report, folder, item);
    case Operation::BackDir:
        BackDir(folder);
        return true;
    case Operation::CopyPayload:
        return CopyPayload(job, report, folder, item, step);
    case Operation::DeleteReg:
        DeleteReg(*job.registry, item);
        return true;
    case Operation::WriteReg:
        return WriteReg(job, report, folder, item);
    case Operation::CreateLink:
        return CreateLink(job, report, folder, item);
    case Operation::None:
        break;
    }
    return true;
}
