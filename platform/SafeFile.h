// File work that a standard user cannot steer elsewhere: each folder on the way is opened by
// handle and proven to be the folder its path names, and files are created, renamed and deleted
// through handles below those folders. For the elevated programs' work in places a standard user
// can write (a chosen folder outside Program Files, the user's profile folders).
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/AutoWin.h"

// The error of a path that did not lead where its text says: through a link or a junction, or to
// a folder swapped for one.
const DWORD kErrorNotThePlaceMeant = ERROR_CANT_RESOLVE_FILENAME;

// Every file the elevated programs make, stage, write, rename or delete must carry exactly one
// name: a second one (a hard link a standard user made to a file of theirs or to a system file)
// would let the act land on a file it was never meant for. Such a file is refused with this error.
const DWORD kErrorNotTheOnlyName = ERROR_TOO_MANY_LINKS;

// Called after a walk has proven or made each folder on its way, before the next step below it;
// and once a file has been made under its own name, before anything is written to it. Tests swap
// a folder for a link there, or plant a hard link, to show that nothing lands where it leads.
// Null in the product.
typedef void (*TWalkHook)(const std::wstring& path);
extern TWalkHook g_walkHook;
extern TWalkHook g_madeHook;
// Called by WriteWholeFile once the staged file is filled and on the disk, before it takes its
// name: where a crash leaves a whole file under a staged name. Null in the product.
extern TWalkHook g_filledHook;

// What puts a written file's bytes on the disk before it takes its name: FlushFileBuffers in the
// product. A test counts the calls through it, so that a write that skips the flush fails a test.
typedef BOOL(WINAPI* TFlushProc)(HANDLE file);
extern TFlushProc g_flushFile;

// The folders one run works in: each one the run walks or makes is opened relative to the folder
// above it, proven once, and then held open for the rest of the run (without delete sharing, so
// nobody can rename, delete or replace it meanwhile), keyed by its final path. Every later step
// in it or below it starts from that handle; nothing walks from a drive root or asks the shell
// again. While an object lives, it serves the creating thread's file work below (MakeFolder,
// WriteWholeFile, OpenItemAt, TFolderChain::OpenPath and OpenFolderOf); objects nest, the
// innermost serving, on one thread at a time.
class TRunFolders {
public:
    // anchors: the shell's own folders, where a first walk starts as the shell names them.
    explicit TRunFolders(std::vector<std::wstring> anchors);
    ~TRunFolders();
    TRunFolders(const TRunFolders&) = delete;
    TRunFolders& operator=(const TRunFolders&) = delete;

    // The one serving this thread, or null.
    static TRunFolders* Current();

    // The held folder path names, walked (and with create, made, with security, its path then
    // added to created) from the nearest held folder above it, else from the longest anchor or
    // drive root that holds it. handle stays owned by this object. ERROR_SUCCESS, or why not
    // (kErrorNotThePlaceMeant for a link on the way).
    DWORD Folder(const std::wstring& path, bool create, SECURITY_ATTRIBUTES* security,
                 std::vector<std::wstring>* created, HANDLE& handle, std::wstring& final);
    // Lets go of path and every folder held below it, so that it can be deleted.
    void Forget(const std::wstring& path);

private:
    struct Held {
        UniqueHandle handle;
        std::wstring final;
    };
    // Both keyed by the path in upper case: folders by their final path, and the paths callers
    // name them by (which differ below a shell folder that is a link) by the final path they lead to.
    std::map<std::wstring, Held> byFinal_;
    std::map<std::wstring, std::wstring> byName_;
    std::vector<std::wstring> anchors_;
    TRunFolders* outer_;
    DWORD outerThread_;
};

class TFolderChain {
public:
    TFolderChain() = default;
    TFolderChain(const TFolderChain&) = delete;
    TFolderChain& operator=(const TFolderChain&) = delete;

    // Opens the anchor as the system names it (its own final path is what the rest is compared
    // with), then each folder of below under it: none may be a reparse point, and each one's final
    // path must be its parent's final path and its name. With create, a missing folder is made
    // (with security, which may be null) and its path added to created. ERROR_SUCCESS, or the
    // error (kErrorNotThePlaceMeant for a link on the way); the chain is then closed.
    DWORD Open(const std::wstring& anchor, const std::vector<std::wstring>& below, bool create = false,
               SECURITY_ATTRIBUTES* security = nullptr, std::vector<std::wstring>* created = nullptr);
    // The same for a full folder path, starting from the longest of anchors that holds it, else
    // from its drive root.
    DWORD OpenPath(const std::wstring& folder, const std::vector<std::wstring>& anchors = {}, bool create = false,
                   SECURITY_ATTRIBUTES* security = nullptr, std::vector<std::wstring>* created = nullptr);
    // The same for the folder that holds path, whose last name goes to name; ERROR_BAD_PATHNAME
    // when path names no folder.
    DWORD OpenFolderOf(const std::wstring& path, const std::vector<std::wstring>& anchors, std::wstring& name);
    void Close();

    bool IsOpen() const { return !handles_.empty(); }
    HANDLE Last() const { return handles_.back().get(); }
    // The last folder's path as named, and as the system resolved it (no "\\?\").
    const std::wstring& Path() const { return path_; }
    const std::wstring& Final() const { return final_; }

    // Opens name, an item directly in the last folder, without following a link, and proves it is
    // that item. folder: open a folder (a file otherwise; the wrong kind fails with
    // ERROR_DIRECTORY or ERROR_ACCESS_DENIED). access adds to FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // a file opened to write or delete must have no other name (kErrorNotTheOnlyName).
    DWORD OpenItem(const std::wstring& name, DWORD access, bool folder, UniqueHandle& item) const;
    // Creates name as a new file (an existing name, a link included, is refused with
    // ERROR_FILE_EXISTS) with access and security (null for the folder's inherited list). The
    // handle also holds DELETE unless access is FILE_APPEND_DATA alone (a log, which readers that
    // do not share deletion must be able to open).
    DWORD CreateItem(const std::wstring& name, DWORD access, SECURITY_ATTRIBUTES* security, UniqueHandle& item) const;
    // A new file ("gdxXXXXXXXX.tmp", the X random) for bytes that replace another file once complete.
    DWORD CreateStaged(DWORD access, SECURITY_ATTRIBUTES* security, UniqueHandle& item,
                       std::wstring& stagedName) const;
    // Gives file (opened with DELETE) the name in the last folder; what holds that name is
    // replaced when replace is true (a link there is replaced itself, never followed; a read-only
    // file is refused with ERROR_ACCESS_DENIED, as Windows does).
    DWORD Rename(HANDLE file, const std::wstring& name, bool replace) const;
    // Deletes name, a file or an empty folder in the last folder, through its own handle.
    // ERROR_FILE_NOT_FOUND when it is not there, ERROR_DIR_NOT_EMPTY for a folder with content.
    DWORD Delete(const std::wstring& name, bool folder) const;

private:
    DWORD Prove(HANDLE item, const std::wstring& expectedFinal) const;
    std::vector<UniqueHandle> handles_;
    std::wstring path_, final_;
};

// Opens path's item (see TFolderChain::OpenItem) from the folder that holds it: the one the
// thread's TRunFolders holds, else one walked for this call from the drive root or anchors and
// held by chain until it closes. The item is opened relative to that folder, never by path.
DWORD OpenItemAt(const std::wstring& path, DWORD access, bool folder, const std::vector<std::wstring>& anchors,
                 TFolderChain& chain, UniqueHandle& item);

// Marks item (opened with DELETE, and FILE_WRITE_ATTRIBUTES for a read-only file) for deletion:
// at once with POSIX semantics where the system has them, else when its last handle closes.
DWORD DeleteThroughHandle(HANDLE item);

// Checks that item is not a reparse point and that the system resolves it to expectedFinal.
DWORD ProveItem(HANDLE item, const std::wstring& expectedFinal);

// Checks that item, a file, has exactly one name (FILE_STANDARD_INFO.NumberOfLinks; kErrorNotTheOnlyName
// otherwise).
DWORD CheckOnlyName(HANDLE item);

// Makes path a new, empty file opened with access (FILE_APPEND_DATA: no delete access, see
// CreateItem): whatever had its name goes first, through its own handle; a link under the name is
// refused, never followed. The handle that made the file is the one handed back, so nothing can
// be put under the name between the making and the writing. The folders on the way are walked
// from the drive root or from anchors. ERROR_SUCCESS with file set, or why not.
DWORD ReplaceWithNewFile(const std::wstring& path, DWORD access, UniqueHandle& file,
                         const std::vector<std::wstring>& anchors = {});

// Fills an open, empty file; false when it could not, which leaves everything as it was.
typedef bool (*TFillProc)(HANDLE file, const void* context);

// Writes path whole: into a new file under a name nobody can guess beside it (CreateStaged), which
// is filled, given the last-write time stamp (when not null), put on the disk, and only then takes
// path's name, replacing what had it (a link there is replaced itself, never followed). So path
// only ever holds a whole file, even after a crash or a power cut at any moment; what such a cut
// can leave is a staged file (RemoveStagedIn). A failed fill never leaves a half-written file or
// loses the one that was there. The folders on the way are walked from the drive root or from
// anchors, or held by the thread's TRunFolders. ERROR_SUCCESS, or why not.
DWORD WriteWholeFile(const std::wstring& path, TFillProc fill, const void* context,
                     const std::vector<std::wstring>& anchors = {}, const FILETIME* stamp = nullptr);

// True for the name CreateStaged gives ("gdx", 8 hex digits, ".tmp").
bool IsStagedFileName(const std::wstring& name);
// Deletes the staged files in folder, through its held handle (the thread's TRunFolders, else
// walked from the drive root or anchors): what a run ended while it wrote leaves there. Only while
// holding the product's lock, since another run's staged file may be one it is still writing. A
// folder that is not there has none; one that cannot go now waits for the next run.
void RemoveStagedIn(const std::wstring& folder, const std::vector<std::wstring>& anchors = {});

// Makes folder and every missing folder above it, each made through its parent's handle and
// checked before the next is made in it: a link planted on the way makes it fail
// (kErrorNotThePlaceMeant). Walks from the drive root or the shell's own folders, or from the
// thread's TRunFolders. ERROR_SUCCESS also when it was there.
DWORD MakeFolder(const std::wstring& folder);

// The shell's own folders, where a walk may start as the shell names them (Wine links the desktop
// and the documents folder to folders of the user's home): desktops, documents, Start menus. Asked
// of the shell once, on first use, which loads the shell's libraries.
const std::vector<std::wstring>& ShellAnchors();

// Splits a full path into its folder and last name; false when there is no folder.
bool SplitLast(const std::wstring& path, std::wstring& folder, std::wstring& name);

// Where the system has it (Windows 10 22H2 and 11), links made by an unelevated program are no
// longer followed by this process. False when the system lacks the policy.
bool TrustOnlyAdminRedirections();
