// Owner and access-list checks, and new folders only administrators can change.
#include "platform/AdminOnly.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/AdminOnlyRule.h"
#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "platform/TextJoin.h"

namespace {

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
    LocalMemory text;
    if (!descriptor || !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                           descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                           text.put<wchar_t>(), nullptr))
        return false;
    return !SddlLetsOthersChange(static_cast<const wchar_t*>(text.get()));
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
            wsprintfW(name, L"-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3], random[4],
                      random[5], random[6], random[7]);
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

TMadeDescriptorHook g_existingDescriptorHook = nullptr;

namespace {

// Program Files as this program sees it, and the 32-bit one beside it on 64-bit Windows.
bool IsInProgramFiles(const std::wstring& folder) {
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        wchar_t programFiles[MAX_PATH];
        std::vector<std::wstring> below;
        if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, programFiles)) &&
            ComponentsBelow(folder, programFiles, below))
            return true;
    }
    return false;
}

// Whether the existing folder held by handle could be changed by anyone but the trusted three.
// Under Wine nothing can be read, and the folder is taken as it is.
bool OthersCanChange(HANDLE folder) {
    if (g_existingDescriptorHook)
        return !DescriptorIsAdminOnly(g_existingDescriptorHook(folder));
    if (!SecurityIsKept())
        return false;
    LocalMemory descriptor;
    return GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, nullptr, nullptr, descriptor.put<void>()) != ERROR_SUCCESS ||
           !DescriptorIsAdminOnly(descriptor.get());
}

// Gives the folder held by handle the install folder's owner and list. Set on this folder
// alone: the system's own propagation to what lies inside would walk it by name, which a
// standard user could redirect meanwhile.
DWORD ResetList(HANDLE held, PSECURITY_DESCRIPTOR descriptor) {
    UniqueHandle writable(ReOpenFile(held, READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!writable.valid())
        return GetLastError();
    if (!SetKernelObjectSecurity(
            writable.get(),
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor))
        return GetLastError();
    return ERROR_SUCCESS;
}

} // namespace

DWORD PrepareInstallFolder(const std::wstring& folder, bool& listReset) {
    listReset = false;
    if (IsInProgramFiles(folder))
        return MakeFolder(folder);
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallFolderSddl, SDDL_REVISION_1,
                                                              descriptor.put<void>(), nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    std::vector<std::wstring> created;
    TFolderChain chain;
    if (DWORD error = chain.OpenPath(folder, ShellAnchors(), true, &attributes, &created))
        return error;
    if (!created.empty() || !OthersCanChange(chain.Last()))
        return ERROR_SUCCESS;
    if (DWORD error = ResetList(chain.Last(), descriptor.get()))
        return error;
    listReset = true;
    return ERROR_SUCCESS;
}
