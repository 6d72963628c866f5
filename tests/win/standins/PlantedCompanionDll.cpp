// Stands in for a DLL an unelevated program plants beside a downloaded installer: when anything
// loads it, it creates the file the environment variable GLOWDEX_PLANTED_MARK names.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    wchar_t mark[MAX_PATH] = L"";
    if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableW(L"GLOWDEX_PLANTED_MARK", mark, MAX_PATH)) {
        HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return TRUE;
}
