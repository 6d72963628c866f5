// Stands in for the PlayClaw installer in the companion-download tests: notes how it was started
// in "playclaw-started.txt" in its working folder (its command line, then its own path), then
// exits with the code in the environment variable GLOWDEX_STANDIN_EXIT (0 without one).
#include <windows.h>

#include <cwchar>

int main() {
    HANDLE note =
        CreateFileW(L"playclaw-started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note != INVALID_HANDLE_VALUE) {
        wchar_t self[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const wchar_t* lines[] = {GetCommandLineW(), L"\r\n", self, L"\r\n"};
        for (const wchar_t* text : lines) {
            DWORD written = 0;
            WriteFile(note, text, static_cast<DWORD>(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
        }
        CloseHandle(note);
    }
    wchar_t code[16] = L"";
    if (!GetEnvironmentVariableW(L"GLOWDEX_STANDIN_EXIT", code, 16))
        return 0;
    return static_cast<int>(wcstoul(code, nullptr, 10));
}
