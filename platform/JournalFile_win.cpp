// The journal's file side and the protected folder it lives in with the uninstaller.
#include "platform/JournalFile.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

#include "platform/AutoWin.h"

namespace {

bool ToUtf8(const wchar_t* text, std::string& out) {
    out.clear();
    if (!text || !*text)
        return true;
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    out.resize(static_cast<size_t>(length));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &out[0], length, nullptr, nullptr) != length)
        return false;
    out.pop_back(); // the terminator
    return true;
}

// Always at the file's end, whatever the handle's position: the all-ones offset asks for that.
bool Append(HANDLE file, const std::string& bytes) {
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) &&
           written == bytes.size();
}

bool IsAdministratorsOrSystem(PSID sid) {
    return sid && IsValidSid(sid) && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

// Sets the protected access list, and Administrators as owner when owned is true.
bool Protect(const wchar_t* folder, PSECURITY_DESCRIPTOR descriptor, bool owned) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
        return false;
    // The named-object calls take a writable name.
    std::wstring name = folder;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (owned)
        what |= OWNER_SECURITY_INFORMATION;
    DWORD status = SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, what, owned ? owner : nullptr, nullptr, dacl, nullptr);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return false;
    }
    return true;
}

} // namespace

bool OpenProtectedFolder(const wchar_t* folder) {
    // Owned by Administrators rather than by the one administrator who ran the installer, so a later
    // run by another administrator still recognises the folder as ours.
    const std::wstring owned = std::wstring(L"O:BA") + kUninstallFolderSddl;
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(owned.c_str(), SDDL_REVISION_1,
                                                              descriptor.put<void>(), nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    if (CreateDirectoryW(folder, &attributes)) {
        // Set once more by name: not every file system takes a descriptor at creation (Wine's
        // folders do not), and the folder is only recognised later by its owner.
        return Protect(folder, descriptor.get(), true) || Protect(folder, descriptor.get(), false);
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return false;

    DWORD kind = GetFileAttributesW(folder);
    if (kind == INVALID_FILE_ATTRIBUTES || !(kind & FILE_ATTRIBUTE_DIRECTORY) || (kind & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    std::wstring name = folder;
    PSID owner = nullptr;
    LocalMemory ownerDescriptor;
    DWORD status = GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                         nullptr, ownerDescriptor.put<void>());
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return false;
    }
    if (!IsAdministratorsOrSystem(owner)) {
        SetLastError(ERROR_INVALID_OWNER);
        return false;
    }
    return Protect(folder, descriptor.get(), false);
}

bool OpenUninstallFolder(wchar_t* folder) {
    folder[0] = L'\0';
    wchar_t base[MAX_PATH];
    HRESULT found = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
    if (FAILED(found)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const wchar_t tail[] = L"\\Glowdex";
    if (lstrlenW(base) + lstrlenW(tail) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    lstrcatW(base, tail);
    if (!OpenProtectedFolder(base))
        return false;
    lstrcpynW(folder, base, MAX_PATH);
    return true;
}

bool TJournal::Open(const wchar_t* path) {
    if (IsOpen())
        return false;
    // Append-only data access: no write can land anywhere but at the end.
    UniqueHandle file(CreateFileW(path, FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return false;
    if (size.QuadPart == 0) {
        if (!Append(file.get(), FormatJournalHeader()))
            return false;
    } else {
        char head[64];
        DWORD got = 0;
        if (!ReadFile(file.get(), head, sizeof head, &got, nullptr))
            return false;
        std::string_view bytes(head, got);
        size_t end = bytes.find('\n');
        if (ReadJournal(bytes.substr(0, end)).status != JournalStatus::Ok) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        // A line left without its end by a run stopped in the middle of a write gets one, so the
        // next record starts a line of its own instead of joining the damaged one.
        char last = '\n';
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !ReadFile(file.get(), &last, 1, &got, nullptr))
            return false;
        if (last != '\n' && !Append(file.get(), "\n"))
            return false;
    }
    file_ = file.release();
    return true;
}

bool TJournal::Record(JournalKind kind, const wchar_t* path, const wchar_t* name, uint64_t size) {
    if (!IsOpen())
        return false;
    JournalRecord record{kind, {}, {}, size};
    if (!ToUtf8(path, record.path) || !ToUtf8(name, record.name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return Append(file_, FormatJournalRecord(record));
}

void TJournal::Close() {
    if (IsOpen())
        CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}
