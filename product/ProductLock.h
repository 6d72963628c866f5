// The lock the installer and the uninstaller share: while one of them runs, the other touches
// nothing of the installation.
#pragma once
#include <windows.h>

#include <string>

#include "platform/AutoWin.h"

// The lock's file, beside the uninstaller's home under Program Files.
const wchar_t kProductLockFileName[] = L"Glowdex Uninstall.lock";

class TProductLock {
public:
    TProductLock() = default;
    TProductLock(const TProductLock&) = delete;
    TProductLock& operator=(const TProductLock&) = delete;

    // True when this process holds the lock (now or already); false while another installer or
    // uninstaller of the product holds it, or when it cannot be had at all (GetLastError tells:
    // ERROR_SHARING_VIOLATION while another holds it). folder: where the lock's file lies, the
    // Program Files folder when empty.
    bool TryTake(const std::wstring& folder = std::wstring());
    ~TProductLock() { Release(); }
    // Lets go of a held lock; the destructor does the same. The file goes with it where the system
    // can remove a name at once (Windows 10 and later), and stays, free, elsewhere.
    void Release();

private:
    UniqueHandle file_;
};
