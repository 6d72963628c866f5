// The uninstaller's home under Program Files: checked, set aside when it is not as an
// installation leaves it, and made anew.
#include "product/UninstallHome.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "product/JournalFile.h"

// No one but administrators and SYSTEM may even read it: a reader that shares nothing would keep
// the installer from appending and the uninstaller from replacing it.
const wchar_t kJournalSddl[] = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)";

namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

void CancelPendingOperationsIn(const std::wstring& folder) {
    const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    const wchar_t kValue[] = L"PendingFileRenameOperations";
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
        return;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), kValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return;
    // Pairs of source and target, a delete's target empty: split by size, not at the first empty text.
    std::vector<std::wstring> entries;
    const wchar_t* end = data.data() + size / sizeof(wchar_t);
    for (const wchar_t* entry = data.data(); entry < end;) {
        const size_t length = static_cast<size_t>(lstrlenW(entry));
        entries.emplace_back(entry, length);
        entry += length + 1;
    }
    // A list ends in an empty text of its own, which pairs would otherwise take for a source.
    if (entries.size() % 2 == 1 && entries.back().empty())
        entries.pop_back();
    const std::vector<std::wstring> kept = PendingOperationsWithout(entries, folder);
    if (kept.size() == entries.size())
        return;
    std::wstring joined;
    for (const std::wstring& entry : kept)
        joined.append(entry).push_back(L'\0');
    joined.push_back(L'\0');
    if (kept.empty()) {
        RegDeleteValueW(key.get(), kValue);
        return;
    }
    RegSetValueExW(key.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                   static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
}

// Sets the protected owner and list by name once more: not every file system takes a descriptor
// at creation (Wine's folders do not).
void ProtectAgain(const std::wstring& folder, PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
        return;
    std::wstring name = folder; // the named-object calls take a writable name
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, what | OWNER_SECURITY_INFORMATION, owner, nullptr, dacl,
                              nullptr) != ERROR_SUCCESS)
        SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}

// A journal that holds nothing a removal would act on: missing, or with no record but a language.
bool NamesNothing(const JournalContents& journal) {
    if (journal.status == JournalStatus::Missing)
        return true;
    if (journal.status != JournalStatus::Ok || !journal.skipped.empty())
        return false;
    for (const JournalRecord& record : journal.records) {
        if (record.kind != JournalKind::Language)
            return false;
    }
    return true;
}

// A journal whose every line was read: one with damaged lines is left where it is, whole.
bool ReadWhole(const JournalContents& journal) {
    return journal.status == JournalStatus::Missing || (journal.status == JournalStatus::Ok && journal.skipped.empty());
}

bool SameRecord(const JournalRecord& a, const JournalRecord& b) {
    return a.kind == b.kind && a.path == b.path && a.name == b.name && a.size == b.size && a.sha256 == b.sha256 &&
           a.account == b.account && a.unfinished == b.unfinished;
}

// "-" and eight hex digits, as PrepareUninstallHome names a home made beside canonical.
bool IsRenewedSuffix(const std::wstring& suffix) {
    if (suffix.size() != 9 || suffix[0] != L'-')
        return false;
    for (size_t i = 1; i < suffix.size(); ++i) {
        const wchar_t c = suffix[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return true;
}

// The homes made anew beside canonical that hold a journal read whole (or none), other than home,
// in the order found. canonical itself is not among them: one whose journal names something is
// taken up only with its entry.
std::vector<std::wstring> OtherHomes(const std::wstring& canonical, const std::wstring& home) {
    std::vector<std::wstring> found, homes;
    std::wstring parent, name;
    if (SplitLast(canonical, parent, name)) {
        WIN32_FIND_DATAW item;
        HANDLE find = FindFirstFileW((canonical + L"-*").c_str(), &item);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring itemName = item.cFileName;
                if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && itemName.size() > name.size() &&
                    SameText(itemName.substr(0, name.size()), name) && IsRenewedSuffix(itemName.substr(name.size())) &&
                    !SameText(JoinPath(parent, itemName), home))
                    found.push_back(JoinPath(parent, itemName));
            } while (FindNextFileW(find, &item));
            FindClose(find);
        }
    }
    for (const std::wstring& other : found) {
        if (CheckUninstallHome(other, false) == HomeState::Usable && ReadWhole(ReadJournalFile(other)))
            homes.push_back(other);
    }
    return homes;
}

// Removes other, a home whose journal home has taken up: its items, then the folder.
void RemoveTakenHome(const std::wstring& other) {
    RemoveStagedLeftovers(other);
    TFolderChain chain;
    if (chain.OpenPath(other) != ERROR_SUCCESS)
        return;
    chain.Delete(kJournalFileName, false);
    chain.Delete(kUninstallerFileName, false);
    chain.Close();
    // By path: under Program Files, a place only administrators can change; only an empty folder goes.
    RemoveDirectoryW(other.c_str());
}

} // namespace

DWORD TakeUpOtherHomes(const std::wstring& canonical, const std::wstring& home) {
    for (const std::wstring& other : OtherHomes(canonical, home)) {
        const JournalContents theirs = ReadJournalFile(other);
        if (!NamesNothing(theirs)) {
            const JournalContents ours = ReadJournalFile(home);
            if (!ReadWhole(ours))
                return ERROR_INVALID_DATA;
            // Theirs after ours, each record once: a merge cut short before the other home went
            // leaves its records in both, and is merged again without doubling them.
            std::vector<JournalRecord> merged = ours.records;
            const bool hasLanguage = std::any_of(merged.begin(), merged.end(), [](const JournalRecord& record) {
                return record.kind == JournalKind::Language;
            });
            for (const JournalRecord& record : theirs.records) {
                const bool known = std::any_of(merged.begin(), merged.end(),
                                               [&](const JournalRecord& mine) { return SameRecord(mine, record); });
                if (!known && !(hasLanguage && record.kind == JournalKind::Language))
                    merged.push_back(record);
            }
            // On the disk before the other journal goes: a crash between leaves the records twice,
            // never nowhere.
            if (const DWORD error = RewriteJournal(home, merged))
                return error;
        }
        RemoveTakenHome(other);
    }
    return ERROR_SUCCESS;
}

std::wstring UninstallHomePath() {
    wchar_t programs[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)))
        return {};
    return JoinPath(programs, kUninstallHomeName);
}

std::wstring RegisteredUninstaller() {
    wchar_t command[MAX_PATH + 2] = L"";
    DWORD size = sizeof command - sizeof(wchar_t);
    DWORD type = 0;
    RegKey open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, KEY_QUERY_VALUE, open.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(open.get(), L"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(command), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    std::wstring text(command);
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        text = text.substr(1, text.size() - 2);
    return text;
}

HomeState CheckUninstallHome(const std::wstring& home, bool registered) {
    if (home.empty())
        return HomeState::Missing;
    TFolderChain chain;
    DWORD opened = chain.OpenPath(home);
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
        DWORD kind = GetFileAttributesW(home.c_str());
        return kind == INVALID_FILE_ATTRIBUTES ? HomeState::Missing : HomeState::NotTheFolder;
    }
    if (opened != ERROR_SUCCESS)
        return HomeState::NotTheFolder; // a link, a file, or what cannot be opened as itself
    const bool kept = SecurityIsKept();
    if (kept && CheckAdminOnly(chain.Last()) != ERROR_SUCCESS)
        return HomeState::NotAdminOnly;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(JoinPath(home, L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        HomeState state = HomeState::Usable;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            UniqueHandle item;
            // A staged file is what a run stopped while writing the journal or the uninstaller
            // leaves: the next run removes it, and it keeps no one from using the home meanwhile.
            if ((!SameText(name, kJournalFileName) && !SameText(name, kUninstallerFileName) && !IsStagedName(name)) ||
                chain.OpenItem(name, READ_CONTROL, false, item) != ERROR_SUCCESS)
                state = HomeState::StrangeContent;
            else if (kept && CheckAdminOnly(item.get()) != ERROR_SUCCESS)
                state = HomeState::NotAdminOnly;
        } while (state == HomeState::Usable && FindNextFileW(find, &found));
        FindClose(find);
        if (state != HomeState::Usable)
            return state;
    }
    if (registered && !SameText(RegisteredUninstaller(), JoinPath(home, kUninstallerFileName)))
        return HomeState::NotRegistered;
    return HomeState::Usable;
}

bool IsStagedName(const std::wstring& name) {
    // "gdx", eight hex digits, ".tmp", as TFolderChain::CreateStaged names them.
    if (name.size() != 15 || !SameText(name.substr(0, 3), L"gdx") || !SameText(name.substr(11), L".tmp"))
        return false;
    for (size_t i = 3; i < 11; ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return true;
}

void RemoveStagedLeftovers(const std::wstring& home) {
    TFolderChain chain;
    if (home.empty() || chain.OpenPath(home) != ERROR_SUCCESS)
        return;
    std::vector<std::wstring> staged;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(JoinPath(home, L"gdx*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsStagedName(found.cFileName) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            staged.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // Each through its own handle below the held home; one that cannot go now waits for the next run.
    for (const std::wstring& name : staged)
        chain.Delete(name, false);
}

std::wstring RegisteredHome(const std::wstring& canonical) {
    std::wstring folder, name;
    if (!SplitLast(RegisteredUninstaller(), folder, name) || !SameText(name, kUninstallerFileName))
        return {};
    if (SameText(folder, canonical))
        return folder;
    const std::wstring prefix = canonical + L"-";
    if (folder.size() > prefix.size() && SameText(folder.substr(0, prefix.size()), prefix) &&
        folder.find(L'\\', prefix.size()) == std::wstring::npos)
        return folder;
    return {};
}

DWORD PrepareUninstallHome(const std::wstring& canonical, std::wstring& home, bool& renewed) {
    renewed = false;
    home.clear();
    if (canonical.empty())
        return ERROR_PATH_NOT_FOUND;
    const std::wstring registered = RegisteredHome(canonical);
    if (!registered.empty() && CheckUninstallHome(registered, true) == HomeState::Usable) {
        home = registered;
    } else if (CheckUninstallHome(canonical, false) == HomeState::Usable && NamesNothing(ReadJournalFile(canonical))) {
        // What a removal stopped after the entry went leaves: nothing in it is trusted or lost by
        // taking it up again.
        home = canonical;
    } else {
        // A home a run made, whose run stopped before the entry named it: taken up rather than
        // left behind with another made beside it.
        const std::vector<std::wstring> others = OtherHomes(canonical, std::wstring());
        if (!others.empty())
            home = others.front();
        renewed = !home.empty() && !SameText(home, canonical);
    }
    if (!home.empty()) {
        RemoveStagedLeftovers(home);
        CancelPendingOperationsIn(home);
        // What cannot be taken up now stays where it is, for a later run of either program.
        TakeUpOtherHomes(canonical, home);
        return ERROR_SUCCESS;
    }
    // The admin-only descriptor, and reading for users, who start the uninstaller from its entry.
    const std::wstring owned = std::wstring(kAdminOnlySddl) + L"(A;OICI;0x1200a9;;;BU)";
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(owned.c_str(), SDDL_REVISION_1, descriptor.put<void>(),
                                                              nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    // Only a folder this call creates is taken: one that is there already, whoever made it and
    // whatever it holds or leads to, is left as it is.
    std::wstring candidate = canonical;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 5 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        if (attempt > 0) {
            unsigned char random[4];
            if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
                return ERROR_GEN_FAILURE;
            wchar_t suffix[16];
            wsprintfW(suffix, L"-%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
            candidate = canonical + suffix;
        }
        // By path: Program Files, where the home lies, is a place only administrators can change.
        error = CreateDirectoryW(candidate.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
    }
    if (error != ERROR_SUCCESS)
        return error;
    ProtectAgain(candidate, descriptor.get());
    error = CheckMadeAdminOnlyFolder(candidate.c_str());
    if (error != ERROR_SUCCESS) {
        RemoveDirectoryW(candidate.c_str()); // by path: under Program Files, as above
        return error;
    }
    home = candidate;
    renewed = home != canonical;
    CancelPendingOperationsIn(home);
    return ERROR_SUCCESS;
}
