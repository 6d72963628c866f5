// The installer's and the uninstaller's shared lock: a named mutex.
#include "product/ProductLock.h"

namespace {

// In the global namespace, so an installer in another session counts too; only administrators and
// services may create a global object, so no standard user can take the name first.
const wchar_t kLockName[] = L"Global\\GlowdexInstallOrUninstall";

} // namespace

TProductLock::~TProductLock() {
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

bool TProductLock::TryTake() {
    if (held_)
        return true;
    if (!mutex_)
        mutex_ = CreateMutexW(nullptr, FALSE, kLockName);
    if (!mutex_)
        return false;
    // Abandoned: its holder ended without letting go, which leaves nothing half-done to wait for.
    const DWORD waited = WaitForSingleObject(mutex_, 0);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return held_;
}
