// Symbolic links planted from the Linux side of Wine, the way an unelevated program on Windows
// would plant a junction or a link: Wine's own CreateSymbolicLinkW makes nothing.
#pragma once
#include <windows.h>

#include <string>

// The host's path of a Windows path (which need not exist yet); "" when Wine cannot tell.
inline std::string UnixPathOf(const std::wstring& path) {
    typedef char*(CDECL * UnixName)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    if (!name)
        return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Starts a host program (Wine starts Linux executables too). Wine gives no waitable handle for a
// host process, so callers wait for its effect instead.
inline bool RunHost(const std::wstring& program, const std::string& arguments) {
    std::wstring command = L"\"" + program + L"\" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Waits up to ten seconds for path to be there (or gone).
inline bool WaitForPath(const std::wstring& path, bool there) {
    for (int waited = 0; waited < 10000; waited += 20) {
        if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == there)
            return true;
        Sleep(20);
    }
    return false;
}

// A host path as one argument of a command line (Wine splits it as Windows does).
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Makes link a symbolic link to target (both Windows paths, without quotes in them).
inline bool PlantLink(const std::wstring& link, const std::wstring& target) {
    const std::string from = UnixPathOf(link), to = UnixPathOf(target);
    return !from.empty() && !to.empty() && RunHost(L"Z:\\bin\\ln", "-s " + Quoted(to) + " " + Quoted(from)) &&
           WaitForPath(link, true);
}

// Moves a folder or file aside from the host side, where Windows' sharing rules do not reach: the
// swap an attacker on Windows could only make between a check and an act that holds no handle.
inline bool MoveOnHost(const std::wstring& from, const std::wstring& to) {
    return RunHost(L"Z:\\bin\\mv", Quoted(UnixPathOf(from)) + " " + Quoted(UnixPathOf(to))) && WaitForPath(to, true);
}

// Removes a planted link itself from the host side: Wine's DeleteFileW on a link to a file
// deletes the file it names.
// Waits only while it is a link: a real folder of that name is no business of rm -f.
inline bool RemoveOnHost(const std::wstring& link) {
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!RunHost(L"Z:\\bin\\rm", "-f " + Quoted(UnixPathOf(link))))
        return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)
               ? true
               : WaitForPath(link, false);
}
