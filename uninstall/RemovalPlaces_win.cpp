// The places, accounts and file contents of this machine that a removal plan is made against.
#include "uninstall/RemovalPlaces.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/Account.h"
#include "platform/AutoWin.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "product/JournalFile.h"
#include "uninstall/Removal.h"

namespace {

std::string KnownFolder(int csidl) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return Narrow(path);
}

// A folder path from another account's loaded hive (HKEY_USERS\<SID>): the shell keeps each
// account's resolved folders under Shell Folders. "" when that account is not loaded now.
std::string ShellFolderOf(const std::string& account, const wchar_t* name) {
    const std::wstring key =
        Widen(account) + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    wchar_t path[MAX_PATH];
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_USERS, key.c_str(), name, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
        return {};
    return Narrow(path);
}

// The file's SHA-256 read through a handle on it, opened relative to the folder that holds it (the
// removal's held one) and proven to be the file its path names; "" when it cannot be read, and
// missing set when it is not there. A file whose size and last-write time are what one of the
// journal's records of it gave it holds that record's digest, and is not read (JudgeStamp).
FileNow ContentNow(const std::string& path, const JournalContents& journal, const std::vector<std::wstring>& anchors) {
    FileNow now{path, {}};
    TFolderChain chain;
    UniqueHandle file;
    uint8_t digest[kSha256Bytes];
    const DWORD error = OpenItemAt(Widen(path), FILE_READ_DATA, false, anchors, chain, file);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        now.missing = true;
        return now;
    }
    if (error != ERROR_SUCCESS)
        return now;
    LARGE_INTEGER size = {};
    FILETIME lastWrite = {};
    if (GetFileSizeEx(file.get(), &size) && GetFileTime(file.get(), nullptr, nullptr, &lastWrite)) {
        const FileStamp stamp = {static_cast<uint64_t>(size.QuadPart),
                                 (static_cast<uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime};
        for (const JournalRecord& record : journal.records) {
            if ((record.kind == JournalKind::File || record.kind == JournalKind::ReplacedFile) &&
                !record.sha256.empty() && lstrcmpiA(record.path.c_str(), path.c_str()) == 0 &&
                JudgeStamp(record, stamp, 0) == StampSays::Same) {
                now.sha256 = record.sha256;
                return now;
            }
        }
    }
    if (HandleSha256(file.get(), digest))
        now.sha256 = FormatSha256(digest);
    return now;
}

// A value of this account's HKEY_CURRENT_USER, digested as the journal records a value.
ValueNow ValueDataNow(const JournalRecord& record) {
    ValueNow now{record.path, record.name, {}};
    RegKey key;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, Widen(record.path).c_str(), 0, KEY_QUERY_VALUE, key.put());
    const std::wstring name = Widen(record.name);
    DWORD type = 0, size = 0;
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS && size != 0)
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_FILE_NOT_FOUND)
        now.missing = true;
    else if (status == ERROR_SUCCESS)
        now.sha256 = RegistryValueSha256(type, data.data(), size);
    return now;
}

} // namespace

RemovalPlaces ResolvePlaces(const JournalContents& journal) {
    RemovalPlaces places;
    places.programs = KnownFolder(CSIDL_PROGRAMS);
    places.desktop = KnownFolder(CSIDL_DESKTOP);
    places.windows = KnownFolder(CSIDL_WINDOWS);
    const int system[] = {CSIDL_PROGRAM_FILES,
                          CSIDL_PROGRAM_FILESX86,
                          CSIDL_PROGRAM_FILES_COMMON,
                          CSIDL_PROGRAM_FILES_COMMONX86,
                          CSIDL_SYSTEM,
                          CSIDL_SYSTEMX86,
                          CSIDL_COMMON_APPDATA,
                          CSIDL_APPDATA,
                          CSIDL_LOCAL_APPDATA,
                          CSIDL_PROFILE,
                          CSIDL_PERSONAL,
                          CSIDL_PROGRAMS,
                          CSIDL_DESKTOP,
                          CSIDL_COMMON_PROGRAMS,
                          CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_STARTMENU};
    for (int csidl : system) {
        std::string folder = KnownFolder(csidl);
        if (!folder.empty())
            places.keepFolders.push_back(folder);
    }
    places.account = ProcessAccountSid();

    const std::vector<std::wstring>& anchors = ShellAnchors();
    for (const JournalRecord& record : journal.records) {
        if ((record.kind == JournalKind::File || record.kind == JournalKind::ReplacedFile) && !record.sha256.empty()) {
            bool seen = false;
            for (const FileNow& file : places.files)
                seen = seen || lstrcmpiA(file.path.c_str(), record.path.c_str()) == 0;
            if (!seen)
                places.files.push_back(ContentNow(record.path, journal, anchors));
        }
        if (record.kind == JournalKind::RegistryValue && record.unfinished && !record.sha256.empty() &&
            (record.account.empty() || record.account == places.account))
            places.values.push_back(ValueDataNow(record));
        if (record.kind == JournalKind::Shortcut && !record.account.empty() && record.account != places.account) {
            bool seen = false;
            for (const AccountFolders& folders : places.otherAccounts)
                seen = seen || folders.account == record.account;
            if (!seen)
                places.otherAccounts.push_back({record.account, ShellFolderOf(record.account, L"Programs"),
                                                ShellFolderOf(record.account, L"Desktop")});
        }
    }
    return places;
}
