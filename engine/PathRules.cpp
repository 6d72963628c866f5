// Text rules for the folders the engine creates.
#include "engine/PathRules.h"

namespace {

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Skips one non-empty component of a share name; null when it is empty.
const wchar_t* SkipComponent(const wchar_t* text) {
    const wchar_t* end = text;
    while (*end != L'\0' && *end != L'\\')
        ++end;
    return end == text ? nullptr : end;
}

} // namespace

bool IsFullFolderPath(const wchar_t* folder) {
    if (folder == nullptr)
        return false;
    // A leading letter settles the case here, so "server\share" is refused without reaching the
    // share test. The && order stops at the terminator, so a one-letter text is not read past its
    // end.
    if (IsDriveLetter(folder[0]))
        return folder[1] == L':' && folder[2] == L'\\';
    if (folder[0] != L'\\' || folder[1] != L'\\')
        return false;
    const wchar_t* server = folder + 2;
    const wchar_t* serverEnd = SkipComponent(server);
    if (serverEnd == nullptr || *serverEnd != L'\\')
        return false;
    // "\\?\C:\x" reads as a server named "?" and is refused; a longer name that starts with a dot
    // still passes.
    if (serverEnd - server == 1 && (server[0] == L'.' || server[0] == L'?'))
        return false;
    const wchar_t* shareEnd = SkipComponent(serverEnd + 1);
    return shareEnd != nullptr;
}

bool IsProgramImageName(const wchar_t* path) {
    if (path == nullptr)
        return false;
    // The last dot after the last backslash wins: "setup.exe.txt" is judged by ".txt", and
    // "C:\a.exe\readme" has no ending.
    const wchar_t* dot = nullptr;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'.')
            dot = c;
        else if (*c == L'\\')
            dot = nullptr;
    }
    if (dot == nullptr)
        return false;
    static const wchar_t* const kEndings[] = {L".exe", L".dll", L".ocx", L".cpl", L".scr", L".sys", L".drv"};
    for (const wchar_t* ending : kEndings) {
        const wchar_t* a = dot;
        const wchar_t* b = ending;
        // Only the path's side is folded, so kEndings must stay in lower case.
        while (*a != L'\0' && *b != L'\0' && (*a == *b || (*a >= L'A' && *a <= L'Z' && *a - L'A' + L'a' == *b))) {
            ++a;
            ++b;
        }
        if (*a == L'\0' && *b == L'\0')
            return true;
    }
    return false;
}
