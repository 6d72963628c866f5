// Folders held by handle, per call or for a whole run, and the creates, renames and deletes done
// relative to them through the native calls.
#include "platform/SafeFile.h"

#include <bcrypt.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstring>

#include "platform/PathWalk.h"

TWalkHook g_walkHook = nullptr;
TWalkHook g_madeHook = nullptr;
TWalkHook g_filledHook = nullptr;
TFlushProc g_flushFile = FlushFileBuffers;

namespace {

// Held folders are shared for reading and writing, never for deletion: while one is held, no one
// can rename, delete or replace it.
const DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
// The ordinal of FileDispositionInfoEx, which headers for older Windows do not name.
const FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const DWORD kDispositionDelete = 0x1, kDispositionPosix = 0x2, kDispositionIgnoreReadOnly = 0x10;

// The native calls that open, make and rename relative to a folder handle. Kernel32's own rename
// with a root folder is refused by Wine (error 87), so the native one is called everywhere.
// ntdll is loaded in every process and is a known DLL, so asking it for its functions loads
// nothing from anywhere else.
typedef NTSTATUS(NTAPI* TNtCreateFile)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* TNtSetInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef ULONG(NTAPI* TRtlNtStatusToDosError)(NTSTATUS);

struct NativeCalls {
    TNtCreateFile createFile = nullptr;
    TNtSetInformationFile setInformation = nullptr;
    TRtlNtStatusToDosError toError = nullptr;
    bool valid() const { return createFile && setInformation && toError; }
};

template <class T> T Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Filled once; through INIT_ONCE rather than a function-local static, whose guard would bring the
// C++ library's threads support into the uninstaller.
NativeCalls g_native;

BOOL CALLBACK ResolveNativeCalls(PINIT_ONCE /*once*/, PVOID /*parameter*/, PVOID* /*context*/) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return TRUE;
    g_native.createFile = Resolve<TNtCreateFile>(ntdll, "NtCreateFile");
    g_native.setInformation = Resolve<TNtSetInformationFile>(ntdll, "NtSetInformationFile");
    g_native.toError = Resolve<TRtlNtStatusToDosError>(ntdll, "RtlNtStatusToDosError");
    return TRUE;
}

const NativeCalls& Native() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, ResolveNativeCalls, nullptr, nullptr);
    return g_native;
}

DWORD ErrorOf(NTSTATUS status) { return Native().toError(status); }

// A name directly in folder, as the native calls take it.
struct RelativeName {
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES attributes;
    RelativeName(HANDLE folder, const std::wstring& name, SECURITY_ATTRIBUTES* security = nullptr) {
        text.Buffer = const_cast<PWSTR>(name.c_str());
        text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder,
                                   security ? security->lpSecurityDescriptor : nullptr);
    }
};

// A name that is one component: no separators, not "." or "..", and short enough to count.
bool IsPlainName(const std::wstring& name) {
    return !name.empty() && name.size() < 32768 && name != L"." && name != L".." &&
           name.find_first_of(L"\\/") == std::wstring::npos;
}

// Opens or makes name in folder through the native call. made: whether the call made it.
DWORD OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, SECURITY_ATTRIBUTES* security, UniqueHandle& item, bool* made = nullptr) {
    item.reset();
    if (!Native().valid())
        return ERROR_PROC_NOT_FOUND;
    if (!IsPlainName(name))
        return ERROR_BAD_PATHNAME;
    RelativeName relative(folder, name, security);
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    NTSTATUS status = Native().createFile(&opened, access, &relative.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                          share, disposition,
                                          options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0)
        return ErrorOf(status);
    item.reset(opened);
    if (made)
        *made = io.Information == FILE_CREATED;
    return ERROR_SUCCESS;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring KeyOf(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    if (!path.empty())
        CharUpperBuffW(&path[0], static_cast<DWORD>(path.size()));
    return path;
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

DWORD CheckNotALink(HANDLE item) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(item, FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kErrorNotThePlaceMeant : ERROR_SUCCESS;
}

HANDLE OpenFolderFollowing(const std::wstring& path) {
    return CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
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

// The folder name directly in parent (whose final path is parentFinal), opened relative to the
// parent's handle and, with create, made there when missing (made then says so). A folder the
// call made is checked only for what it is; one that was there is proven, for Wine follows a link
// planted under the name where Windows opens the link itself.
DWORD FolderBelow(HANDLE parent, const std::wstring& parentFinal, const std::wstring& name, bool create,
                  SECURITY_ATTRIBUTES* security, bool& made, UniqueHandle& folder) {
    made = false;
    DWORD error = OpenRelative(parent, name, kFolderAccess, kFolderShare, create ? FILE_OPEN_IF : FILE_OPEN,
                               FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, security, folder, &made);
    if (error == ERROR_SUCCESS)
        error = made ? CheckNotALink(folder.get()) : ProveItem(folder.get(), JoinPath(parentFinal, name));
    if (error != ERROR_SUCCESS)
        folder.reset();
    return error;
}

bool WantsChange(DWORD access) {
    return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE)) != 0;
}

// name, an item directly in folder: opened without following a link, proven to be that item, of
// the kind asked for, and with no other name where it is opened to be changed.
DWORD OpenBelow(HANDLE folder, const std::wstring& folderFinal, const std::wstring& name, DWORD access,
                bool isFolder, UniqueHandle& item) {
    DWORD error = OpenRelative(folder, name, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                               isFolder ? FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT : FILE_NON_DIRECTORY_FILE,
                               nullptr, item);
    if (error == ERROR_PATH_NOT_FOUND)
        error = ERROR_FILE_NOT_FOUND; // the folder is held, so only the item can be missing
    if (error == ERROR_SUCCESS)
        error = ProveItem(item.get(), JoinPath(folderFinal, name));
    if (error == ERROR_SUCCESS && !isFolder && WantsChange(access))
        error = CheckOnlyName(item.get());
    if (error != ERROR_SUCCESS)
        item.reset();
    return error;
}

// name made new in folder: the native create refuses any name that is there, a link included,
// so the handle is on a file this call made, in the held folder, and needs no proof of its path.
DWORD CreateBelow(HANDLE folder, const std::wstring& name, DWORD access, SECURITY_ATTRIBUTES* security,
                  UniqueHandle& item) {
    const DWORD extra = access == FILE_APPEND_DATA ? 0 : DELETE;
    DWORD error = OpenRelative(folder, name, access | extra | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ,
                               FILE_CREATE, FILE_NON_DIRECTORY_FILE, security, item);
    if (error == ERROR_ALREADY_EXISTS)
        error = ERROR_FILE_EXISTS;
    if (error == ERROR_SUCCESS && (error = CheckOnlyName(item.get())) != ERROR_SUCCESS) {
        if (extra)
            DeleteThroughHandle(item.get());
        item.reset();
    }
    return error;
}

DWORD StageBelow(HANDLE folder, DWORD access, SECURITY_ATTRIBUTES* security, UniqueHandle& item,
                 std::wstring& stagedName) {
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 4 && error == ERROR_FILE_EXISTS; ++attempt) {
        unsigned char random[4];
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return ERROR_GEN_FAILURE;
        wchar_t staged[24];
        wsprintfW(staged, L"gdx%02x%02x%02x%02x.tmp", random[0], random[1], random[2], random[3]);
        stagedName = staged;
        error = CreateBelow(folder, stagedName, access, security, item);
    }
    return error;
}

// Windows refuses to replace a read-only file, Wine does not: asked first, so both keep it. Asked
// through a handle: Wine's own query of a name relative to a folder looks in the wrong place.
bool IsReadOnlyBelow(HANDLE folder, const std::wstring& name) {
    UniqueHandle item;
    FILE_BASIC_INFO basic = {};
    return OpenRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                        nullptr, item) == ERROR_SUCCESS &&
           GetFileInformationByHandleEx(item.get(), FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
}

DWORD RenameBelow(HANDLE folder, HANDLE file, const std::wstring& name, bool replace) {
    if (!Native().valid())
        return ERROR_PROC_NOT_FOUND;
    if (!IsPlainName(name))
        return ERROR_BAD_PATHNAME;
    if (replace && IsReadOnlyBelow(folder, name))
        return ERROR_ACCESS_DENIED;
    // The file keeps its one name through the rename; one given to it meanwhile is refused here.
    if (DWORD error = CheckOnlyName(file))
        return error;
    const size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = Native().setInformation(file, &io, info, static_cast<ULONG>(bytes), FileRenameInformation);
    if (status < 0)
        return ErrorOf(status);
    return ERROR_SUCCESS;
}

DWORD DeleteBelow(HANDLE folder, const std::wstring& folderFinal, const std::wstring& name, bool isFolder) {
    UniqueHandle item;
    DWORD error = OpenBelow(folder, folderFinal, name, DELETE | FILE_WRITE_ATTRIBUTES, isFolder, item);
    if (error == ERROR_ACCESS_DENIED && !isFolder) {
        // A file whose attributes may not be changed is still deleted where it is not read-only.
        error = OpenBelow(folder, folderFinal, name, DELETE, isFolder, item);
    }
    if (error)
        return error;
    return DeleteThroughHandle(item.get());
}

// The run's folders serve the thread that made them alone; a plain variable with its thread's id,
// since thread-local storage would bring the threads library into the uninstaller.
TRunFolders* g_runFolders = nullptr;
DWORD g_runFoldersThread = 0;

} // namespace

DWORD ProveItem(HANDLE item, const std::wstring& expectedFinal) {
    // On Windows a link opened without being followed shows itself here; Wine shows it only
    // through the final path below, so both are asked.
    if (DWORD error = CheckNotALink(item))
        return error;
    std::wstring final;
    if (DWORD error = FinalPathOf(item, final))
        return error;
    return SameText(final, expectedFinal) ? ERROR_SUCCESS : kErrorNotThePlaceMeant;
}

DWORD CheckOnlyName(HANDLE item) {
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(item, FileStandardInfo, &standard, sizeof standard))
        return GetLastError();
    return standard.NumberOfLinks == 1 ? ERROR_SUCCESS : kErrorNotTheOnlyName;
}

TRunFolders::TRunFolders(std::vector<std::wstring> anchors)
    : anchors_(std::move(anchors)), outer_(g_runFolders), outerThread_(g_runFoldersThread) {
    g_runFolders = this;
    g_runFoldersThread = GetCurrentThreadId();
}

TRunFolders::~TRunFolders() {
    g_runFolders = outer_;
    g_runFoldersThread = outerThread_;
}

TRunFolders* TRunFolders::Current() {
    return g_runFoldersThread == GetCurrentThreadId() ? g_runFolders : nullptr;
}

DWORD TRunFolders::Folder(const std::wstring& path, bool create, SECURITY_ATTRIBUTES* security,
                          std::vector<std::wstring>* created, HANDLE& handle, std::wstring& final) {
    handle = nullptr;
    const std::wstring key = KeyOf(path);
    auto named = byName_.find(key);
    if (named != byName_.end()) {
        const Held& held = byFinal_.at(named->second);
        handle = held.handle.get();
        final = held.final;
        return ERROR_SUCCESS;
    }
    const std::wstring anchor = WalkAnchor(path, anchors_);
    std::vector<std::wstring> below;
    if (anchor.empty() || !ComponentsBelow(path, anchor, below))
        return ERROR_BAD_PATHNAME;
    // The deepest folder on the way that is held already; the walk goes on from there.
    size_t start = below.size();
    std::wstring from = path;
    Held* at = nullptr;
    for (;;) {
        std::wstring prefix = anchor;
        for (size_t i = 0; i < start; ++i)
            prefix = JoinPath(prefix, below[i]);
        auto found = byName_.find(KeyOf(prefix));
        if (found != byName_.end()) {
            at = &byFinal_.at(found->second);
            from = prefix;
            break;
        }
        if (start == 0) {
            from = prefix;
            break;
        }
        --start;
    }
    if (!at) {
        // The anchor is taken as the system names it: the shell's own folders may be links.
        UniqueHandle root(OpenFolderFollowing(anchor));
        if (!root.valid())
            return GetLastError();
        std::wstring rootFinal;
        if (DWORD error = FinalPathOf(root.get(), rootFinal))
            return error;
        const std::wstring finalKey = KeyOf(rootFinal);
        auto inserted = byFinal_.emplace(finalKey, Held{std::move(root), rootFinal});
        byName_[KeyOf(anchor)] = finalKey;
        at = &inserted.first->second;
    }
    std::wstring current = from;
    for (size_t i = start; i < below.size(); ++i) {
        const std::wstring next = JoinPath(current, below[i]);
        const std::wstring nextFinal = JoinPath(at->final, below[i]);
        bool made = false;
        UniqueHandle folder;
        if (DWORD error = FolderBelow(at->handle.get(), at->final, below[i], create, security, made, folder))
            return error;
        if (made && created)
            created->push_back(next);
        const std::wstring finalKey = KeyOf(nextFinal);
        auto inserted = byFinal_.emplace(finalKey, Held{std::move(folder), nextFinal});
        byName_[KeyOf(next)] = finalKey;
        at = &inserted.first->second;
        current = next;
        if (g_walkHook)
            g_walkHook(current);
    }
    handle = at->handle.get();
    final = at->final;
    return ERROR_SUCCESS;
}

void TRunFolders::Forget(const std::wstring& path) {
    auto named = byName_.find(KeyOf(path));
    if (named == byName_.end())
        return;
    const std::wstring gone = named->second;
    const std::wstring inside = gone.back() == L'\\' ? gone : gone + L'\\';
    auto below = [&](const std::wstring& finalKey) {
        return finalKey == gone || finalKey.compare(0, inside.size(), inside) == 0;
    };
    for (auto it = byName_.begin(); it != byName_.end();)
        it = below(it->second) ? byName_.erase(it) : std::next(it);
    for (auto it = byFinal_.begin(); it != byFinal_.end();)
        it = below(it->first) ? byFinal_.erase(it) : std::next(it);
}

DWORD TFolderChain::Prove(HANDLE item, const std::wstring& expectedFinal) const { return ProveItem(item, expectedFinal); }

DWORD TFolderChain::Open(const std::wstring& anchor, const std::vector<std::wstring>& below, bool create,
                         SECURITY_ATTRIBUTES* security, std::vector<std::wstring>* created) {
    Close();
    UniqueHandle root(OpenFolderFollowing(anchor));
    if (!root.valid())
        return GetLastError();
    std::wstring final;
    if (DWORD error = FinalPathOf(root.get(), final))
        return error;
    handles_.push_back(std::move(root));
    path_ = anchor;
    final_ = final;
    for (const std::wstring& name : below) {
        bool made = false;
        UniqueHandle folder;
        if (DWORD error = FolderBelow(Last(), final_, name, create, security, made, folder)) {
            Close();
            return error;
        }
        handles_.push_back(std::move(folder));
        path_ = JoinPath(path_, name);
        final_ = JoinPath(final_, name);
        if (made && created)
            created->push_back(path_);
        if (g_walkHook)
            g_walkHook(path_);
    }
    return ERROR_SUCCESS;
}

DWORD TFolderChain::OpenPath(const std::wstring& folder, const std::vector<std::wstring>& anchors, bool create,
                             SECURITY_ATTRIBUTES* security, std::vector<std::wstring>* created) {
    Close();
    if (TRunFolders* run = TRunFolders::Current()) {
        HANDLE held = nullptr;
        std::wstring final;
        if (DWORD error = run->Folder(folder, create, security, created, held, final))
            return error;
        // A handle of the chain's own on the held folder: the chain may outlive the run's hold.
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), held, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return GetLastError();
        handles_.emplace_back(own);
        path_ = folder;
        while (path_.size() > 3 && path_.back() == L'\\')
            path_.pop_back();
        final_ = final;
        return ERROR_SUCCESS;
    }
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
    return OpenBelow(Last(), final_, name, access, folder, item);
}

DWORD TFolderChain::CreateItem(const std::wstring& name, DWORD access, SECURITY_ATTRIBUTES* security,
                               UniqueHandle& item) const {
    item.reset();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    return CreateBelow(Last(), name, access, security, item);
}

DWORD TFolderChain::CreateStaged(DWORD access, SECURITY_ATTRIBUTES* security,
                                 UniqueHandle& item, std::wstring& stagedName) const {
    item.reset();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    return StageBelow(Last(), access, security, item, stagedName);
}

DWORD TFolderChain::Rename(HANDLE file, const std::wstring& name, bool replace) const {
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    return RenameBelow(Last(), file, name, replace);
}

DWORD TFolderChain::Delete(const std::wstring& name, bool folder) const {
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    return DeleteBelow(Last(), final_, name, folder);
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

namespace {

// The folder that holds path, from the thread's run or walked for this call alone (then held by
// chain), and path's last name.
DWORD FolderOf(const std::wstring& path, const std::vector<std::wstring>& anchors, TFolderChain& chain,
               HANDLE& folder, std::wstring& final, std::wstring& name) {
    std::wstring parent;
    if (!SplitLast(path, parent, name))
        return ERROR_BAD_PATHNAME;
    if (TRunFolders* run = TRunFolders::Current())
        return run->Folder(parent, false, nullptr, nullptr, folder, final);
    if (DWORD error = chain.OpenPath(parent, anchors))
        return error;
    folder = chain.Last();
    final = chain.Final();
    return ERROR_SUCCESS;
}

} // namespace

DWORD OpenItemAt(const std::wstring& path, DWORD access, bool folder, const std::vector<std::wstring>& anchors,
                 TFolderChain& chain, UniqueHandle& item) {
    item.reset();
    HANDLE held = nullptr;
    std::wstring final, name;
    if (DWORD error = FolderOf(path, anchors, chain, held, final, name))
        return error;
    return OpenBelow(held, final, name, access, folder, item);
}

DWORD ReplaceWithNewFile(const std::wstring& path, DWORD access, UniqueHandle& file,
                         const std::vector<std::wstring>& anchors) {
    file.reset();
    TFolderChain chain;
    HANDLE folder = nullptr;
    std::wstring final, name;
    DWORD error = FolderOf(path, anchors, chain, folder, final, name);
    if (error != ERROR_SUCCESS)
        return error;
    error = DeleteBelow(folder, final, name, false);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return error;
    error = CreateBelow(folder, name, access, nullptr, file);
    if (error == ERROR_SUCCESS && g_madeHook)
        g_madeHook(path);
    return error;
}

DWORD WriteWholeFile(const std::wstring& path, TFillProc fill, const void* context,
                     const std::vector<std::wstring>& anchors, const FILETIME* stamp) {
    TFolderChain chain;
    HANDLE folder = nullptr;
    std::wstring final, name;
    DWORD error = FolderOf(path, anchors, chain, folder, final, name);
    if (error != ERROR_SUCCESS)
        return error;
    // Staged even where the name is free: a file under its final name is then always one that was
    // written whole and reached the disk, so no later run can take a crash's half-written file for
    // an edit of the user's. The flush comes before the rename, since a rename may reach the disk
    // before the data it names.
    UniqueHandle file;
    std::wstring stagedName;
    error = StageBelow(folder, GENERIC_WRITE, nullptr, file, stagedName);
    if (error == ERROR_SUCCESS && g_madeHook)
        g_madeHook(path);
    if (error == ERROR_SUCCESS && !fill(file.get(), context))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS && stamp && !SetFileTime(file.get(), nullptr, nullptr, stamp))
        error = GetLastError();
    if (error == ERROR_SUCCESS && !g_flushFile(file.get()))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS && g_filledHook)
        g_filledHook(path);
    if (error == ERROR_SUCCESS)
        error = RenameBelow(folder, file.get(), name, true);
    if (error != ERROR_SUCCESS && file.valid())
        DeleteThroughHandle(file.get());
    return error;
}

bool IsStagedFileName(const std::wstring& name) {
    if (name.size() != 15 || CompareStringOrdinal(name.c_str(), 3, L"gdx", 3, TRUE) != CSTR_EQUAL ||
        CompareStringOrdinal(name.c_str() + 11, 4, L".tmp", 4, TRUE) != CSTR_EQUAL)
        return false;
    for (size_t i = 3; i < 11; ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return true;
}

void RemoveStagedIn(const std::wstring& folder, const std::vector<std::wstring>& anchors) {
    // Listed by path, which only names candidates; each is then opened and deleted below the held
    // folder, never followed as a link.
    std::vector<std::wstring> staged;
    WIN32_FIND_DATAW found;
    std::wstring pattern = folder;
    if (pattern.empty() || pattern.back() != L'\\')
        pattern += L'\\';
    HANDLE find = FindFirstFileW((pattern + L"gdx*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsStagedFileName(found.cFileName) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            staged.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    if (staged.empty())
        return;
    TFolderChain chain;
    HANDLE held = nullptr;
    std::wstring final, name;
    if (FolderOf(pattern + staged.front(), anchors, chain, held, final, name) != ERROR_SUCCESS)
        return;
    for (const std::wstring& each : staged)
        DeleteBelow(held, final, each, false);
}

DWORD MakeFolder(const std::wstring& folder) {
    if (TRunFolders* run = TRunFolders::Current()) {
        HANDLE held = nullptr;
        std::wstring final;
        return run->Folder(folder, true, nullptr, nullptr, held, final);
    }
    TFolderChain chain;
    return chain.OpenPath(folder, ShellAnchors(), true);
}

namespace {

// Asking the shell costs milliseconds under Wine; the folders do not move while the program runs.
std::vector<std::wstring>* g_shellAnchors = nullptr;

BOOL CALLBACK FindShellAnchorsOnce(PINIT_ONCE /*once*/, PVOID /*parameter*/, PVOID* /*context*/) {
    g_shellAnchors = new std::vector<std::wstring>(FindShellAnchors());
    return TRUE;
}

} // namespace

const std::vector<std::wstring>& ShellAnchors() {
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
