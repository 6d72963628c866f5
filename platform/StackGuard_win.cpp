// The stack protector's canary in the shipped programs, set before any other constructor runs.
// GCC's ssp library sets it itself through CryptAcquireContext, which loads the RSA provider and
// the certificate library (rsaenh, crypt32, bcrypt) into every start-up before the first window;
// RtlGenRandom gives the same kind of random bytes without them. The library then keeps this value.
#include <windows.h>

#include <ntsecapi.h>

#include <cstdint>

extern "C" void* __stack_chk_guard;

namespace {

// Runs while the canary changes, so it must not carry one itself. Should the system call fail,
// the mix Windows' own compiler runtime seeds its stack cookie from stands in.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() {
    uintptr_t canary = 0;
    if (!RtlGenRandom(&canary, sizeof canary) || canary == 0) {
        FILETIME time;
        GetSystemTimeAsFileTime(&time);
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        canary = static_cast<uintptr_t>(time.dwLowDateTime ^ time.dwHighDateTime ^ GetCurrentProcessId() ^
                                        GetCurrentThreadId() ^ counter.LowPart ^ counter.HighPart);
        canary ^= reinterpret_cast<uintptr_t>(&canary);
        if (canary == 0)
            canary = 0x2B992DDF;
    }
    __stack_chk_guard = reinterpret_cast<void*>(canary);
}

} // namespace
