// Stands in for the PlayClaw installer in the companion-download tests: notes how it was started
// (its command line, its own path, its working folder) in the file the environment variable
// GLOWDEX_STANDIN_NOTE names, or in "playclaw-started.txt" in its working folder without one;
// loads the DLL GLOWDEX_STANDIN_LOAD names, by name alone, as an installer loads its helpers; stays
// for the milliseconds in GLOWDEX_STANDIN_STAY, as a user working in it; then exits with the code
// in GLOWDEX_STANDIN_EXIT (0 without one).
#include <windows.h>

#include <cwchar>

int main() {
    wchar_t notePath[MAX_PATH] = L"playclaw-started.txt";
    GetEnvironmentVariableW(L"GLOWDEX_STANDIN_NOTE", notePath, MAX_PATH);
    HANDLE note = CreateFileW(notePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note != INVALID_HANDLE_VALUE) {
        wchar_t self[MAX_PATH] = L"", folder[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        GetCurrentDirectoryW(MAX_PATH, folder);
        const wchar_t* lines[] = {GetCommandLineW(), L"\r\n", self, L"\r\n", folder, L"\r\n"};
        for (const wchar_t* text : lines) {
            DWORD written = 0;
            WriteFile(note, text, static_cast<DWORD>(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
        }
        CloseHandle(note);
    }
    wchar_t library[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"GLOWDEX_STANDIN_LOAD", library, MAX_PATH))
        LoadLibraryW(library);
    wchar_t stay[16] = L"";
    if (GetEnvironmentVariableW(L"GLOWDEX_STANDIN_STAY", stay, 16))
        Sleep(static_cast<DWORD>(wcstoul(stay, nullptr, 10)));
    wchar_t code[16] = L"";
    if (!GetEnvironmentVariableW(L"GLOWDEX_STANDIN_EXIT", code, 16))
        return 0;
    return static_cast<int>(wcstoul(code, nullptr, 10));
}
