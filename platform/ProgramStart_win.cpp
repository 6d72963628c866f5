// Starting another program by its full path.
#include "platform/ProgramStart.h"

bool StartProgram(const wchar_t* program, const wchar_t* folder, int showCommand, PROCESS_INFORMATION& process) {
    // Room for the longest path: 259 characters, two quotes and the terminator make 262.
    const int kCapacity = MAX_PATH + 2;
    wchar_t commandLine[kCapacity];
    if (!program || lstrlenW(program) >= MAX_PATH)
        return false;
    wsprintfW(commandLine, L"\"%s\"", program);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (showCommand >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(showCommand);
    }
    // Cleared first, so a failed CreateProcessW leaves no stale handles; the early return above
    // leaves process untouched.
    process = PROCESS_INFORMATION();
    // CreateProcessW may modify its command line, hence the local array.
    return CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process) !=
           FALSE;
}
