// Loading libraries from the system folder only.
#pragma once
#include <windows.h>

// An installer is started from a downloads folder, where a planted DLL named like a system one
// must never be loaded: from here on, libraries are looked for in the system folder only.
void RestrictLibrarySearch();

// name from the system folder only, and what it imports from there too; null when it cannot be
// loaded. Safe before RestrictLibrarySearch has run.
HMODULE LoadSystemLibrary(const wchar_t* name);
