// The installer's and the uninstaller's shared lock: one holder at a time, and a lock whose holder
// ended, or whose file a power cut left behind, is taken again.
#include "product/ProductLock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/win/support/TempFolder.h"

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ProductLock, OneHolderAtATime) {
    TempFolder place;
    TProductLock first, second;
    ASSERT_TRUE(first.TryTake(place.Path()));
    EXPECT_TRUE(first.TryTake(place.Path())) << "held already";
    EXPECT_FALSE(second.TryTake(place.Path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Nothing else opens the file either, to read or to hold it.
    HANDLE reader =
        CreateFileW(place.File(kProductLockFileName).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    first.Release();
    // The file goes with its holder only where a name can go at once (not under Wine 8): it stays free.
    EXPECT_TRUE(second.TryTake(place.Path()));
}

// A holder ended by force: its handles close with it, and the lock is free.
TEST(ProductLock, AnAbandonedLockIsTakenAgain) {
    TempFolder place;
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=ProductLockChild.*";
    SetEnvironmentVariableW(L"GLOWDEX_LOCK_PLACE", place.Path().c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    SetEnvironmentVariableW(L"GLOWDEX_LOCK_PLACE", nullptr);
    TProductLock lock;
    DWORD waited = 0;
    while (!Exists(place.File(kProductLockFileName)) && waited < 20000) {
        Sleep(50);
        waited += 50;
    }
    EXPECT_FALSE(lock.TryTake(place.Path())) << "the child holds it";
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_TRUE(lock.TryTake(place.Path()));
}

// Run by the test above in a process of its own: takes the lock and waits to be ended.
TEST(ProductLockChild, HoldsUntilEnded) {
    wchar_t place[MAX_PATH];
    if (!GetEnvironmentVariableW(L"GLOWDEX_LOCK_PLACE", place, MAX_PATH))
        GTEST_SKIP() << "run by AnAbandonedLockIsTakenAgain";
    TProductLock lock;
    ASSERT_TRUE(lock.TryTake(place));
    Sleep(60000);
}

// A power cut leaves the file; the next taker opens it and it goes once let go.
TEST(ProductLock, AFileLeftByAPowerCutIsTakenAgain) {
    TempFolder place;
    std::ofstream(place.File(kProductLockFileName).c_str()) << "";
    TProductLock lock;
    EXPECT_TRUE(lock.TryTake(place.Path()));
    lock.Release();
    TProductLock again;
    EXPECT_TRUE(again.TryTake(place.Path()));
}

// What a standard user may open of the lock's file: its list grants them nothing, but whoever may
// list the folder may open any file in it for its attributes, which takes part in no sharing. Held
// across a release, such a handle must neither keep the lock from being taken again nor leave the
// file "delete pending", which no later open could get past.
TEST(ProductLock, NoOpenForAttributesKeepsItFromBeingTakenAgain) {
    const DWORD kAccesses[] = {0, FILE_READ_ATTRIBUTES, SYNCHRONIZE, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE};
    const DWORD kShares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    for (DWORD access : kAccesses) {
        for (DWORD share : kShares) {
            SCOPED_TRACE(testing::Message() << "access " << std::hex << access << ", share " << share);
            TempFolder place;
            TProductLock first;
            ASSERT_TRUE(first.TryTake(place.Path()));
            HANDLE stranger = CreateFileW(place.File(kProductLockFileName).c_str(), access, share, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            first.Release();
            TProductLock second;
            EXPECT_TRUE(second.TryTake(place.Path())) << "error " << GetLastError();
            second.Release();
            EXPECT_TRUE(second.TryTake(place.Path())) << "and again, error " << GetLastError();
            second.Release();
            if (stranger != INVALID_HANDLE_VALUE)
                CloseHandle(stranger);
        }
    }
}

} // namespace
