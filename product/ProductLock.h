// The lock the installer and the uninstaller share: while one of them runs, the other touches
// nothing of the installation.
#pragma once
#include <windows.h>

class TProductLock {
public:
    TProductLock() = default;
    ~TProductLock();
    TProductLock(const TProductLock&) = delete;
    TProductLock& operator=(const TProductLock&) = delete;

    // True when this process holds the lock (now or already); false while another installer or
    // uninstaller of the product holds it, or when it cannot be had at all.
    bool TryTake();

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};
