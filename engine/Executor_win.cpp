// Carries out one install-script item: folders, payload files, registry values and keys,
// shortcuts, each step reported to the log and the progress view.
#include "engine/Executor.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

#include "engine/Journaling.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "platform/Shortcut.h"
#include "platform/TextJoin.h"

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

bool CreateDir(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    wchar_t next[kTextCapacity];
    CopyText(next, folder);
    if (!AddBackslash(next) || !JoinText(next, kTextCapacity, {next, name})) {
        JoinText(report.line, kReportLineRoom, {L"Directory not created: ", folder, SeparatorAfter(folder), name});
        report.LogThenView(report.line, kReportCapacity);
        return false;
    }
    CopyText(folder, next);
    std::vector<std::wstring> missing;
    if (job.journal)
        missing = MissingFolders(folder);
    bool ok = MakeFolder(folder) == ERROR_SUCCESS;
    if (ok)
        RecordAll(job.journal, JournalKind::Folder, missing);
    JoinText(report.line, kReportLineRoom, {ok ? L"Create directory: " : L"Directory not created: ", folder});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

void BackDir(wchar_t* folder) {
    PathRemoveBackslashW(folder);
    PathRemoveFileSpecW(folder);
}

bool CopyPayload(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    bool slashed = AddBackslash(folder);
    wchar_t target[kTextCapacity] = L"";
    bool noted = job.journal && slashed && JoinText(target, kTextCapacity, {folder, name});
    bool existed = noted && GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
    // The digest of what is written, so that the uninstaller can tell a file the user changed since.
    TSha256 hash;
    const bool hashing = noted && hash.Start();
    bool ok = slashed && ExtractResource(job.module, ItemPayloadId(item), folder, name, hashing ? &hash : nullptr);
    uint8_t digest[kSha256Bytes];
    const bool digested = ok && hashing && hash.Finish(digest);
    WIN32_FILE_ATTRIBUTE_DATA written;
    if (ok && noted && GetFileAttributesExW(target, GetFileExInfoStandard, &written))
        job.journal->Record(existed ? JournalKind::ReplacedFile : JournalKind::File, target, nullptr,
                            (static_cast<uint64_t>(written.nFileSizeHigh) << 32) | written.nFileSizeLow,
                            digested ? digest : nullptr);
    JoinText(report.line, kReportLineRoom, {ok ? L"Copy file: " : L"File not copied: ", name, L" to ", folder, name});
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

bool WriteValue(const InstallJob& job, TReportChannel& report, const wchar_t* folder, pugi::xml_node item,
                bool isDword) {
    TRegistry& registry = *job.registry;
    HKEY root = RootOf(item);
    bool replace = KeywordEquals(item.attribute("replace").value(), "yes");
    ScriptText keyText(item.attribute("key").value());
    ScriptText subKey(item.attribute("subkey").value());
    const char* valueAttribute = item.attribute("value").value();
    ScriptText value(valueAttribute);
    ScriptText name(ElementText(item));
    if (!isDword && IsInstallPathPlaceholder(valueAttribute)) CopyText(value.text, folder);

    bool existed = registry.ValueExists(root, subKey, name);
    if (existed && !replace) return true;
    std::vector<std::wstring> missingKeys;
    // A value that is there already has its key.
    if (job.journal && root && !existed) missingKeys = MissingKeys(registry, subKey);

    // The success line is assembled before the write, so a value that could not be reported in
    // full is never written either: the item fails as a whole.
    bool written = JoinText(report.line, kReportCapacity,
                            {L"Created registry value in: ", keyText, SeparatorAfter(keyText), subKey, L" Name: ",
                             name, L" Value: ", value}) &&
                   (isDword ? registry.WriteDword(root, subKey, name, ReadUnsigned(valueAttribute))
                            : registry.WriteString(root, subKey, name, value));
    if (written) {
        RecordAll(job.journal, JournalKind::RegistryKey, missingKeys);
        if (job.journal && !existed) job.journal->Record(JournalKind::RegistryValue, subKey, name);
        report.Log(report.line);
        return true;
    }
    report.View(isDword ? L"Registry dword key value not created: " : L"Registry text key value not created: ");
    return false;
}

bool WriteSubKey(const InstallJob& job, TReportChannel& report, pugi::xml_node item) {
    TRegistry& registry = *job.registry;
    HKEY root = RootOf(item);
    ScriptText keyText(item.attribute("key").value());
    ScriptText subKey(item.attribute("subkey").value());
    ScriptText name(ElementText(item));
    wchar_t path[kTextCapacity];
    bool fits = JoinText(path, kTextCapacity, {subKey, SeparatorAfter(subKey), name});
    if (fits && registry.KeyExists(root, path)) return true;
    std::vector<std::wstring> missingKeys;
    if (fits && job.journal && root) missingKeys = MissingKeys(registry, path);
    bool ok = fits && registry.CreateKey(root, path);
    if (ok) RecordAll(job.journal, JournalKind::RegistryKey, missingKeys);
    JoinText(report.line, kReportLineRoom,
             {ok ? L"Created registry Subkey: " : L"Registry Subkey not created: ", keyText, SeparatorAfter(keyText),
              subKey, SeparatorAfter(subKey), name});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

bool WriteReg(const InstallJob& job, TReportChannel& report, const wchar_t* folder, pugi::xml_node item) {
    const char* type = item.attribute("type").value();
    if (KeywordEquals(type, "REG_DWORD")) return WriteValue(job, report, folder, item, true);
    if (KeywordEquals(type, "REG_TEXT")) return WriteValue(job, report, folder, item, false);
    if (KeywordEquals(type, "REG_SUBKEY")) return WriteSubKey(job, report, item);
    return true;
}

bool CreateLink(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    ScriptText name(ElementText(item));
    ScriptText linkName(item.attribute("link_name").value());
    int iconIndex = ReadSigned(item.attribute("icon_id").value());
    const char* where = item.attribute("path").value();

    wchar_t target[kTextCapacity];
    bool fits = JoinText(target, kTextCapacity, {folder, SeparatorAfter(folder), name});

    // A path keyword outside the two known places names no folder, and the item fails.
    wchar_t linkFolder[MAX_PATH] = L"";
    bool skip = false;
    HRESULT found = E_INVALIDARG;
    if (KeywordEquals(where, "STARTMENU_USER")) {
        found = SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, linkFolder);
    } else if (KeywordEquals(where, "DESKTOP")) {
        found = SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, linkFolder);
        skip = !job.desktopShortcut;
    }
    if (FAILED(found)) linkFolder[0] = L'\0';

    wchar_t linkPath[kTextCapacity];
    fits = fits && SUCCEEDED(found) &&
           JoinText(linkPath, kTextCapacity, {linkFolder, SeparatorAfter(linkFolder), linkName, L".lnk"});
    fits = AddBackslash(folder) && fits;
    if (skip) return true;

    bool ok = false;
    if (fits) {
        ok = CreateShortcut(linkPath, target, folder, nullptr, SW_SHOWNORMAL, target, iconIndex);
        if (ok && job.journal) job.journal->Record(JournalKind::Shortcut, linkPath);
    }
    JoinText(report.line, kReportLineRoom,
             {ok ? L"Created a shortcut: " : L"Shortcut not created: ", linkFolder, SeparatorAfter(linkFolder),
              linkName, L".lnk"});
    report.LogThenView(report.line, kReportCapacity);
    return ok;
}

} // namespace

bool ExecuteItem(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item) {
    switch (ItemOperation(item)) {
    case Operation::CreateDir:
        return CreateDir(job, report, folder, item);
    case Operation::BackDir:
        BackDir(folder);
        return true;
    case Operation::CopyPayload:
        return CopyPayload(job, report, folder, item);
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
