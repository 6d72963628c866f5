// Owner and access-list checks, and new folders only administrators can change.
#include "platform/AdminOnly.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/AutoWin.h"
#include "platform/SafeFile.h"
#include "platform/TextJoin.h"

namespace {

// The rights that change an object or what lies in it; reading and running are not among them.
const ACCESS_MASK kChangeRights = WRITE_DAC | WRITE_OWNER | DELETE | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                  FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | GENERIC_WRITE |
                                  GENERIC_ALL | MAXIMUM_ALLOWED;

bool IsTrustedSid(PSID sid) {
    if (!sid || !IsValidSid(sid))
        return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    // NT SERVICE\TrustedInstaller, which owns much of Program Files.
    LocalMemory installer;
    return ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                  installer.put<void>()) &&
           EqualSid(sid, installer.get());
}

} // namespace

bool DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !IsTrustedSid(owner) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            return false;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue; // only ever takes rights away
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false; // conditional and object entries: not what we make, so not ours
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if (!(allowed->Mask & kChangeRights))
            continue;
        PSID sid = &allowed->SidStart;
        if (IsTrustedSid(sid))
            continue;
        // CREATOR OWNER, inherit-only, gives the maker of a new item rights on that item alone.
        if (IsWellKnownSid(sid, WinCreatorOwnerSid) && (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        return false;
    }
    return true;
}

DWORD CheckAdminOnly(HANDLE object) {
    LocalMemory descriptor;
    DWORD status = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, nullptr, nullptr, descriptor.put<void>());
    if (status != ERROR_SUCCESS)
        return status;
    if (DescriptorIsAdminOnly(descriptor.get()))
        return ERROR_SUCCESS;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
    return IsTrustedSid(owner) ? ERROR_INVALID_ACL : ERROR_INVALID_OWNER;
}

TMadeDescriptorHook g_madeDescriptorHook = nullptr;

DWORD CheckMadeAdminOnlyDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !IsValidSid(owner) ||
        !IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        return ERROR_INVALID_OWNER;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
        !DescriptorIsAdminOnly(descriptor))
        return ERROR_INVALID_ACL;
    // Administrators keep full control of it themselves: a list that lost them is not the one set.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if (IsWellKnownSid(&allowed->SidStart, WinBuiltinAdministratorsSid) &&
            (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
            return ERROR_SUCCESS;
    }
    return ERROR_INVALID_ACL;
}

DWORD CheckMadeAdminOnly(HANDLE object) {
    if (g_madeDescriptorHook)
        return CheckMadeAdminOnlyDescriptor(g_madeDescriptorHook(object));
    // Wine reports every file as owned by the running user with a list of its own making, whatever
    // was set: there is nothing there to read back.
    if (!SecurityIsKept())
        return ERROR_SUCCESS;
    LocalMemory descriptor;
    DWORD status = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, nullptr, nullptr, descriptor.put<void>());
    return status != ERROR_SUCCESS ? status : CheckMadeAdminOnlyDescriptor(descriptor.get());
}

DWORD CheckMadeAdminOnlyFolder(const wchar_t* folder) {
    // Opened as itself, never through a link.
    UniqueHandle made(CreateFileW(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return made.valid() ? CheckMadeAdminOnly(made.get()) : GetLastError();
}

bool SecurityIsKept() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

void AdminOnlyFolderBases(wchar_t (&bases)[2][MAX_PATH]) {
    bases[0][0] = bases[1][0] = L'\0';
    UINT length = GetWindowsDirectoryW(bases[0], MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        !JoinText(bases[0], MAX_PATH, {bases[0], SeparatorAfter(bases[0]), L"Temp"}))
        bases[0][0] = L'\0';
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, bases[1])))
        bases[1][0] = L'\0';
}

bool CreateAdminOnlyFolder(const wchar_t* prefix, wchar_t* folder) {
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlySddl, SDDL_REVISION_1, descriptor.put<void>(),
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    wchar_t bases[2][MAX_PATH];
    AdminOnlyFolderBases(bases);
    bool created = false;
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (const wchar_t* base : bases) {
        // A name nobody can guess ahead: a folder made there first by someone else is never used,
        // since only a folder this call created carries the list above.
        for (int attempt = 0; base[0] && attempt < 4 && !created; ++attempt) {
            unsigned char random[8];
            if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
                break;
            wchar_t name[24];
            wsprintfW(name, L"-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                      random[4], random[5], random[6], random[7]);
            if (!JoinText(folder, MAX_PATH, {base, SeparatorAfter(base), prefix, name}))
                break;
            created = CreateDirectoryW(folder, &attributes) != FALSE;
            error = created ? ERROR_SUCCESS : GetLastError();
            if (created) {
                error = CheckMadeAdminOnlyFolder(folder);
                if (error != ERROR_SUCCESS) {
                    // Not proven admin-only, so not taken by path: the folder itself, never a link
                    // put in its place, goes through its own handle.
                    UniqueHandle made(CreateFileW(folder, DELETE, 0, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
                    if (made.valid())
                        DeleteThroughHandle(made.get());
                    SetLastError(error);
                    return false;
                }
            }
        }
        if (created)
            break;
    }
    SetLastError(error);
    return created;
}
