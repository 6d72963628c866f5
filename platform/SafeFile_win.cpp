// Folder chains held by handle, and the creates, renames and deletes done through them.
#include "platform/SafeFile.h"

#include <bcrypt.h>
#include <shlobj.h>

#include <cstring>

#include "platform/PathWalk.h"

TWalkHook g_walkHook = nullptr;

namespace {

// Held folders are shared for reading and writing, never for deletion: while the chain is open,
// no one can rename, delete or replace a folder of it.
const DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
// The ordinal of FileDispositionInfoEx, which headers for older Windows do not name.
const FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const DWORD kDispositionDelete = 0x1, kDispositionPosix = 0x2, kDispositionIgnoreReadOnly = 0x10;

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

DWORD FinalPathOf(HANDLE item, std::wstring& final) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(item, &buffer[0], static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (length == 0)
            return GetLastError();
        if (length < buffer.size()) {
            buffer.resize(length);
            final = DosFormOfFinalPath(buffer);
            return ERROR_SUCCESS;
        }
        buffer.resize(length + 1);
    }
}

HANDLE OpenFolder(const std::wstring& path, bool followLinks) {
    return CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

std::vector<std::wstring> FindShellAnchors() {
    std::vector<std::wstring> anchors;
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS,
                      CSIDL_COMMON_DESKTOPDIRECTORY}) {
        wchar_t folder[MAX_PATH];
        if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)))
            anchors.push_back(folder);
    }
    return anchors;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

} // namespace

DWORD ProveItem(HANDLE item, const std::wstring& expectedFinal) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    // On Windows a link opened without being followed shows itself here; Wine shows it only
    // through the final path below, so both are asked.
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kErrorNotThePlaceMeant;
    std::wstring final;
    if (DWORD error = FinalPathOf(item, final))
        return error;
    return SameText(final, expectedFinal) ? ERROR_SUCCESS : kErrorNotThePlaceMeant;
}

DWORD TFolderChain::Prove(HANDLE item, const std::wstring& expectedFinal) const { return ProveItem(item, expectedFinal); }

DWORD TFolderChain::Open(const std::wstring& anchor, const std::vector<std::wstring>& below, bool create,
                         SECURITY_ATTRIBUTES* security, std::vector<std::wstring>* created) {
    Close();
    UniqueHandle root(OpenFolder(anchor, true));
    if (!root.valid())
        return GetLastError();
    std::wstring final;
    if (DWORD error = FinalPathOf(root.get(), final))
        return error;
    handles_.push_back(std::move(root));
    path_ = anchor;
    final_ = final;
    for (const std::wstring& name : below) {
        const std::wstring path = JoinPath(path_, name), expected = JoinPath(final_, name);
        UniqueHandle folder(OpenFolder(path, false));
        if (!folder.valid() && create && IsMissing(GetLastError())) {
            // The parent is held, so the name cannot be moved elsewhere; a link planted under it
            // meanwhile makes the create fail, and the open below then refuses it.
            if (CreateDirectoryW(path.c_str(), security)) {
                if (created)
                    created->push_back(path);
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                DWORD error = GetLastError();
                Close();
                return error;
            }
            folder.reset(OpenFolder(path, false));
        }
        if (!folder.valid()) {
            DWORD error = GetLastError();
            Close();
            return error;
        }
        DWORD error = Prove(folder.get(), expected);
        BY_HANDLE_FILE_INFORMATION info;
        if (error == ERROR_SUCCESS && (!GetFileInformationByHandle(folder.get(), &info) ||
                                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
            error = ERROR_DIRECTORY;
        if (error != ERROR_SUCCESS) {
            Close();
            return error;
        }
        handles_.push_back(std::move(folder));
        path_ = path;
        final_ = expected;
    }
    if (g_walkHook)
        g_walkHook(path_);
    return ERROR_SUCCESS;
}

DWORD TFolderChain::OpenPath(const std::wstring& folder, const std::vector<std::wstring>& anchors, bool create,
                             SECURITY_ATTRIBUTES* security, std::vector<std::wstring>* created) {
    Close();
    const std::wstring anchor = WalkAnchor(folder, anchors);
    std::vector<std::wstring> below;
    if (anchor.empty() || !ComponentsBelow(folder, anchor, below))
        return ERROR_BAD_PATHNAME;
    return Open(anchor, below, create, security, created);
}

DWORD TFolderChain::OpenFolderOf(const std::wstring& path, const std::vector<std::wstring>& anchors,
                                 std::wstring& name) {
    std::wstring folder;
    if (!SplitLast(path, folder, name))
        return ERROR_BAD_PATHNAME;
    return OpenPath(folder, anchors);
}

void TFolderChain::Close() {
    // Innermost first, though any order would do.
    while (!handles_.empty())
        handles_.pop_back();
    path_.clear();
    final_.clear();
}

DWORD TFolderChain::OpenItem(const std::wstring& name, DWORD access, bool folder, UniqueHandle& item) const {
    item.reset();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    item.reset(CreateFileW(JoinPath(path_, name).c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr));
    if (!item.valid())
        return GetLastError();
    if (DWORD error = Prove(item.get(), JoinPath(final_, name))) {
        item.reset();
        return error;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(item.get(), &info)) {
        DWORD error = GetLastError();
        item.reset();
        return error;
    }
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder) {
        item.reset();
        return folder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

DWORD TFolderChain::CreateItem(const std::wstring& name, DWORD access, SECURITY_ATTRIBUTES* security,
                               UniqueHandle& item) const {
    item.reset();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    item.reset(CreateFileW(JoinPath(path_, name).c_str(), access | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    if (!item.valid())
        return GetLastError();
    if (DWORD error = Prove(item.get(), JoinPath(final_, name))) {
        // Made somewhere else than meant: ours all the same, so it goes again.
        DeleteThroughHandle(item.get());
        item.reset();
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD TFolderChain::CreateStaged(DWORD access, SECURITY_ATTRIBUTES* security,
                                 UniqueHandle& item, std::wstring& stagedName) const {
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 4 && error == ERROR_FILE_EXISTS; ++attempt) {
        unsigned char random[4];
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return ERROR_GEN_FAILURE;
        wchar_t staged[24];
        wsprintfW(staged, L"gdx%02x%02x%02x%02x.tmp", random[0], random[1], random[2], random[3]);
        stagedName = staged;
        error = CreateItem(stagedName, access, security, item);
    }
    return error;
}

DWORD TFolderChain::Rename(HANDLE file, const std::wstring& name, bool replace) const {
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    // Relative to the held folder where the system allows it (Windows); Wine wants a full path,
    // which the held chain still pins to the same folder.
    for (int relative = 1; relative >= 0; --relative) {
        const std::wstring target = relative ? name : JoinPath(path_, name);
        const size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
        std::vector<unsigned char> buffer(bytes, 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = replace ? TRUE : FALSE;
        info->RootDirectory = relative ? Last() : nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
        if (SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)))
            return ProveItem(file, JoinPath(final_, name));
        DWORD error = GetLastError();
        if (!relative || error != ERROR_INVALID_PARAMETER)
            return error;
    }
    return ERROR_INVALID_FUNCTION;
}

DWORD TFolderChain::Delete(const std::wstring& name, bool folder) const {
    UniqueHandle item;
    DWORD error = OpenItem(name, DELETE | FILE_WRITE_ATTRIBUTES, folder, item);
    if (error == ERROR_ACCESS_DENIED && !folder) {
        // A file whose attributes may not be changed is still deleted where it is not read-only.
        error = OpenItem(name, DELETE, folder, item);
    }
    if (error)
        return error;
    return DeleteThroughHandle(item.get());
}

DWORD DeleteThroughHandle(HANDLE item) {
    DWORD flags = kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly;
    if (SetFileInformationByHandle(item, kDispositionInfoEx, &flags, sizeof flags))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
        return error;
    // Before Windows 10: the classic disposition, which refuses a read-only file.
    FILE_BASIC_INFO basic = {};
    const bool readOnly = GetFileInformationByHandleEx(item, FileBasicInfo, &basic, sizeof basic) &&
                          (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = basic.FileAttributes;
    if (readOnly) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof basic))
            return GetLastError();
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof disposition))
        return ERROR_SUCCESS;
    error = GetLastError();
    if (readOnly) {
        // Left as it was found when it stays.
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof basic);
    }
    return error;
}

DWORD ReplaceWithNewFile(const std::wstring& path, DWORD access, UniqueHandle& file,
                         const std::vector<std::wstring>& anchors) {
    std::wstring name;
    TFolderChain chain;
    DWORD error = chain.OpenFolderOf(path, anchors, name);
    if (error != ERROR_SUCCESS)
        return error;
    error = chain.Delete(name, false);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return error;
    error = chain.CreateItem(name, 0, nullptr, file);
    if (error != ERROR_SUCCESS)
        return error;
    // Opened again without delete access, which the making handle holds: a reader that does not
    // share deletion (a text editor, a test reading the log) could not open the file otherwise.
    // The new handle is proven again, so a link put in its place meanwhile is refused.
    file.reset();
    return chain.OpenItem(name, access, false, file);
}

DWORD WriteWholeFile(const std::wstring& path, TFillProc fill, const void* context,
                     const std::vector<std::wstring>& anchors) {
    std::wstring name;
    TFolderChain chain;
    DWORD error = chain.OpenFolderOf(path, anchors, name);
    if (error != ERROR_SUCCESS)
        return error;
    UniqueHandle file;
    const size_t kStagedLength = 15; // "gdxXXXXXXXX.tmp"
    if (chain.Path().size() + 1 + kStagedLength < MAX_PATH) {
        std::wstring staged;
        error = chain.CreateStaged(GENERIC_WRITE, nullptr, file, staged);
        if (error == ERROR_SUCCESS && !fill(file.get(), context))
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        if (error == ERROR_SUCCESS)
            error = chain.Rename(file.get(), name, true);
    } else {
        // No room for a staging name: the old file goes first, and a partly written one goes too.
        error = chain.Delete(name, false);
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)
            error = chain.CreateItem(name, GENERIC_WRITE, nullptr, file);
        if (error == ERROR_SUCCESS && !fill(file.get(), context))
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (error != ERROR_SUCCESS && file.valid())
        DeleteThroughHandle(file.get());
    return error;
}

DWORD MakeFolder(const std::wstring& folder) {
    TFolderChain chain;
    return chain.OpenPath(folder, ShellAnchors(), true);
}

namespace {

// Asking the shell costs milliseconds under Wine, and an install asks once for every file it
// writes; the folders do not move while the program runs.
std::vector<std::wstring>* g_shellAnchors = nullptr;

BOOL CALLBACK FindShellAnchorsOnce(PINIT_ONCE /*once*/, PVOID /*parameter*/, PVOID* /*context*/) {
    g_shellAnchors = new std::vector<std::wstring>(FindShellAnchors());
    return TRUE;
}

} // namespace

std::vector<std::wstring> ShellAnchors() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, FindShellAnchorsOnce, nullptr, nullptr);
    return *g_shellAnchors;
}

bool SplitLast(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 >= path.size() || slash < 2)
        return false;
    folder = path.substr(0, slash == 2 ? 3 : slash); // "C:\" keeps its backslash
    name = path.substr(slash + 1);
    return true;
}

bool TrustOnlyAdminRedirections() {
    // The policy's ordinal and its enforce bit, which headers for older Windows do not name.
    const int kRedirectionTrustPolicy = 16;
    const DWORD kEnforce = 0x1;
    typedef BOOL(WINAPI * SetPolicy)(int, PVOID, SIZE_T);
    typedef BOOL(WINAPI * GetPolicy)(HANDLE, int, PVOID, SIZE_T);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = reinterpret_cast<SetPolicy>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessMitigationPolicy")));
    auto get = reinterpret_cast<GetPolicy>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessMitigationPolicy")));
    DWORD flags = kEnforce;
    if (!set || !get || !set(kRedirectionTrustPolicy, &flags, sizeof flags))
        return false;
    // Asked back: a system that does not know the policy may still have answered yes.
    flags = 0;
    return get(GetCurrentProcess(), kRedirectionTrustPolicy, &flags, sizeof flags) && (flags & kEnforce);
}
