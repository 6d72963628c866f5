// The installer's and the uninstaller's shared lock: a file under Program Files held open without
// sharing. Only administrators can create a file there, and the file's own list lets no one else
// open it, so no standard user can take the lock first, hold it or keep it from being taken. Only
// an open for attributes alone is left to anyone who may list Program Files: it takes part in no
// sharing, but a file marked for deletion the classic way stays, unopenable, until such a handle
// closes. So the file is never left "delete pending": it goes only where its name can go at once.
#include "product/ProductLock.h"

#include <sddl.h>
#include <shlobj.h>

#include "platform/PathWalk.h"

namespace {

// FileDispositionInfoEx with FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS,
// which MinGW's headers may lack: the name goes when the handle closes, whoever else has it open.
const FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const DWORD kPosixDelete = 0x1 | 0x2;

// Administrators and SYSTEM only: a standard user cannot even open the file to hold it.
const wchar_t kLockSddl[] = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)";

std::wstring ProgramFiles() {
    wchar_t programs[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)))
        return {};
    return programs;
}

} // namespace

bool TProductLock::TryTake(const std::wstring& folder) {
    if (file_.valid())
        return true;
    const std::wstring place = folder.empty() ? ProgramFiles() : folder;
    if (place.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSddl, SDDL_REVISION_1, descriptor.put<void>(),
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
    // Sharing nothing: a second open, by the other program or by anyone, fails while this one
    // lasts. The handle closes with its process however that ends, which frees the lock; the file
    // an ended holder leaves (or a power cut) is opened again here. Not FILE_FLAG_DELETE_ON_CLOSE:
    // its deletion waits for every handle, an attributes-only one included. By path: Program
    // Files is a place only administrators can change.
    file_.reset(CreateFileW(JoinPath(place, kProductLockFileName).c_str(), GENERIC_READ | DELETE, 0, &security,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file_.valid();
}

void TProductLock::Release() {
    if (!file_.valid())
        return;
    // Where the system cannot take the name away at once, the file stays for the next taker.
    DWORD flags = kPosixDelete;
    SetFileInformationByHandle(file_.get(), kDispositionInfoEx, &flags, sizeof flags);
    file_.reset();
}
