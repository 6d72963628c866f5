// The installer's and the uninstaller's shared lock: a file under Program Files held open without
// sharing. Only administrators can create a file there, and the file's own list lets no one else
// open it, so no standard user can take the lock first, hold it or keep it from being taken.
#include "product/ProductLock.h"

#include <sddl.h>
#include <shlobj.h>

#include "platform/PathWalk.h"

namespace {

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
    // lasts. The handle closes with its process however that ends, and the file goes with it, so
    // an abandoned lock frees itself; one left by a power cut is opened again here and goes the
    // same way. By path: Program Files is a place only administrators can change.
    file_.reset(CreateFileW(JoinPath(place, kProductLockFileName).c_str(), GENERIC_READ | DELETE, 0, &security,
                            OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file_.valid();
}
