// Starting another program the one safe way: by its full path, never by a command line that
// Windows would split at the first blank of "C:\Program Files\...".
#pragma once
#include <windows.h>

// Starts program (a full path of at most 259 characters) with program as the application name,
// the quoted path as its command line and folder as its working folder. showCommand is passed
// through STARTUPINFOW, or left to the program when negative. The caller closes both handles.
bool StartProgram(const wchar_t* program, const wchar_t* folder, int showCommand, PROCESS_INFORMATION& process);
