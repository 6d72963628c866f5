// The stack protector's canary and its failure path in the shipped programs, set before any other
// constructor runs. They stand in for GCC's ssp library, whose own set-up imports CryptoAPI from
// advapi32 at load time: exports that forward to cryptsp.dll, which is no KnownDLL, so the loader
// would look for it beside the program before its first instruction. RtlGenRandom (advapi32's
// SystemFunction036) forwards to cryptbase.dll the same way. BCryptGenRandom, from the system
// folder's bcrypt.dll loaded by full path, has no such forward.
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>

#include "platform/SystemLibrary.h"

extern "C" {
// What the compiler's checks compare with; a fixed value until SeedStackGuard runs.
void* __stack_chk_guard = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2B992DDF));

// A smashed stack ends the process at once, without unwinding or any handler that could run on
// the corrupted frames: the system's fast fail where it has one (Windows 8 and later), otherwise
// the end Windows' own compiler runtime takes.
__attribute__((noreturn, no_stack_protector)) void __stack_chk_fail() {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE))
        __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}
}

namespace {

typedef NTSTATUS(WINAPI* TGenRandom)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// The system's random generator, or 0 when it cannot be had. The library is loaded by full path
// from the system folder, so neither it nor what it imports is looked for beside the program; it
// stays loaded for the digests later on.
uintptr_t SystemRandom() {
    HMODULE bcrypt = LoadSystemLibrary(L"bcrypt.dll");
    auto generate =
        bcrypt ? reinterpret_cast<TGenRandom>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptGenRandom")))
               : nullptr;
    uintptr_t random = 0;
    if (!generate || !BCRYPT_SUCCESS(generate(nullptr, reinterpret_cast<PUCHAR>(&random), sizeof random,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return 0;
    return random;
}

// Runs while the canary changes, so it must not carry one itself (what it calls checks the old
// value on both ends). Should the system's generator fail, the mix Windows' own compiler runtime
// seeds its stack cookie from stands in.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() {
    uintptr_t canary = SystemRandom();
    if (canary == 0) {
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
