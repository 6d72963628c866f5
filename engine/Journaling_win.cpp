// The run's journal: what a step will find missing when it runs, and the uninstaller with its
// Programs and Features entry.
#include "engine/Journaling.h"

#include <shlwapi.h>

#include <cstring>
#include <string>

#include "ProductInfo.h"
#include "engine/PayloadStore.h"
#include "engine/ProgramsEntry.h"
#include "platform/AutoWin.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "platform/TextJoin.h"
#include "resources/resource.h"

namespace {

// path without its last component; false when there is none left to take.
bool TrimLast(std::wstring& path) {
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return false;
    path.resize(slash);
    return true;
}

// True when the uninstaller in folder holds the bytes module carries. The home lets users read it,
// and one who holds it open without sharing its deletion keeps it from being replaced: a reinstall
// of the same build then has nothing to replace.
bool SameUninstallerPlaced(HMODULE module, const wchar_t* folder) {
    TSha256 hash;
    uint64_t size = 0;
    uint8_t carried[kSha256Bytes], placed[kSha256Bytes];
    if (!hash.Start() || !CheckPayload(module, IDR_UNINSTALLER, size, &hash) || !hash.Finish(carried))
        return false;
    TFolderChain chain;
    UniqueHandle file;
    LARGE_INTEGER length = {};
    return chain.OpenPath(folder) == ERROR_SUCCESS &&
           chain.OpenItem(kUninstallerFileName, FILE_READ_DATA, false, file) == ERROR_SUCCESS &&
           GetFileSizeEx(file.get(), &length) && static_cast<uint64_t>(length.QuadPart) == size &&
           HandleSha256(file.get(), placed) && memcmp(carried, placed, sizeof carried) == 0;
}

} // namespace

std::vector<std::wstring> MissingFolders(const wchar_t* path) {
    std::vector<std::wstring> missing;
    std::wstring folder = path;
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    // A drive root ("C:") always exists; the walk stops at the first folder that is there.
    while (folder.size() > 2 && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing.insert(missing.begin(), folder);
        if (!TrimLast(folder))
            break;
    }
    return missing;
}

std::vector<std::wstring> MissingKeys(TRegistry& registry, const wchar_t* subKey) {
    std::vector<std::wstring> missing;
    std::wstring key = subKey;
    while (!key.empty() && !registry.KeyExists(HKEY_CURRENT_USER, key.c_str())) {
        missing.insert(missing.begin(), key);
        if (!TrimLast(key))
            break;
    }
    return missing;
}

DWORD PlaceUninstaller(HMODULE module, const wchar_t* folder) {
    // Decoded whole before anything is written: a damaged installer leaves the uninstaller that is
    // there as it was, and the run says why before it acts.
    uint64_t size = 0;
    if (!CheckPayload(module, IDR_UNINSTALLER, size))
        return ERROR_INVALID_DATA;
    if (SameUninstallerPlaced(module, folder))
        return ERROR_SUCCESS;
    SetLastError(ERROR_SUCCESS);
    if (ExtractResource(module, IDR_UNINSTALLER, folder, kUninstallerFileName))
        return ERROR_SUCCESS;
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
}

bool RegisterUninstaller(TReportChannel& report, const wchar_t* folder, const wchar_t* installDir) {
    wchar_t uninstaller[MAX_PATH], command[MAX_PATH + 2];
    if (!JoinText(uninstaller, MAX_PATH, {folder, SeparatorAfter(folder), kUninstallerFileName}) ||
        !JoinText(command, MAX_PATH + 2, {L"\"", uninstaller, L"\""}))
        return false;
    SYSTEMTIME today;
    GetLocalTime(&today);
    wchar_t date[16];
    wsprintfW(date, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    const EntryWrite written = WriteProgramsEntry(SystemRegistryCalls(), HKEY_LOCAL_MACHINE, kUninstallEntryKey,
                                                  {{L"DisplayName", L"Glowdex", 0},
                                                   {L"DisplayVersion", GLOWDEX_DISPLAY_VERSION, 0},
                                                   {L"Publisher", GLOWDEX_PUBLISHER, 0},
                                                   {L"DisplayIcon", uninstaller, 0},
                                                   {L"InstallLocation", installDir, 0},
                                                   {L"InstallDate", date, 0},
                                                   {L"UninstallString", command, 0},
                                                   {L"NoModify", nullptr, 1},
                                                   {L"NoRepair", nullptr, 1}});
    const bool ok = written.status == kRegSuccess;
    JoinText(report.line, kReportCapacity,
             {ok                    ? L"Programs and Features entry written: "
              : written.earlierKept ? L"Programs and Features entry not updated, the earlier one stays: "
                                    : L"Programs and Features entry not written: ",
              command});
    if (ok)
        report.Log(report.line);
    else
        report.LogError(report.line, static_cast<DWORD>(written.status));
    return ok;
}

void UpdateEstimatedSize(TRegistry& registry, const wchar_t* folder) {
    const JournalContents journal = ReadJournalFile(folder);
    // A file written by several runs counts once, at its last size.
    std::vector<std::pair<std::string, uint64_t>> files;
    for (const JournalRecord& record : journal.records) {
        if (record.kind != JournalKind::File && record.kind != JournalKind::ReplacedFile)
            continue;
        bool seen = false;
        for (auto& file : files) {
            if (lstrcmpiA(file.first.c_str(), record.path.c_str()) == 0) {
                file.second = record.size;
                seen = true;
            }
        }
        if (!seen)
            files.emplace_back(record.path, record.size);
    }
    uint64_t total = 0;
    for (const auto& file : files)
        total += file.second;
    registry.WriteDword(HKEY_LOCAL_MACHINE, kUninstallEntryKey, L"EstimatedSize",
                        static_cast<DWORD>((total + 1023) / 1024));
}
