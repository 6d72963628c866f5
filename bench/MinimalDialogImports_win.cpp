// For the start-up benchmark's second baseline: makes the minimal dialog program import the DLLs
// glowdex-setup.exe imports, the same way (shell32, ole32, wininet and bcrypt on first call, through
// the same import libraries), so that Windows loads the same libraries before its dialog shows.
#include <windows.h>

#include <bcrypt.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wininet.h>

extern "C" {
// Referenced from outside so that the linker keeps every import.
void* volatile g_glowdexImports[] = {
    reinterpret_cast<void*>(&InternetOpenW),      reinterpret_cast<void*>(&BCryptOpenAlgorithmProvider),
    reinterpret_cast<void*>(&SHGetFolderPathW),   reinterpret_cast<void*>(&PathFileExistsW),
    reinterpret_cast<void*>(&CoInitialize),       reinterpret_cast<void*>(&RegOpenKeyExW),
    reinterpret_cast<void*>(&InitCommonControls), reinterpret_cast<void*>(&CreateFontIndirectW),
};
}
