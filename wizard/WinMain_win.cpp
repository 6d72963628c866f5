// The installer's entry point: log, version check, language, fonts and libraries, then the wizard.
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "download/CompanionDownload.h"
#include "engine/InstallRun.h"
#include "engine/PayloadStore.h"
#include "platform/AutoWin.h"
#include "platform/DesktopShell.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/SystemLibrary.h"
#include "platform/WorkerThread.h"
#include "product/JournalFile.h"
#include "product/LangResource.h"
#include "product/ProductLock.h"
#include "wizard/Dpi.h"
#include "wizard/VersionRule.h"
#include "wizard/Wizard.h"

HFONT g_fontBold = nullptr;
HFONT g_fontLarge = nullptr;
HMODULE g_richEditLib = nullptr;

#define GLOWDEX_WIDEN2(text) L##text
#define GLOWDEX_WIDEN(text) GLOWDEX_WIDEN2(text)
const wchar_t kWebsiteAddress[] = L"http://" GLOWDEX_WIDEN(GLOWDEX_WEB_HOST) L"/docs_plug_tab.php";

namespace {

const wchar_t kLogName[] = L"install_glowdex.log";
// A stopped run ends within milliseconds; this is only the bound for one that does not.
const DWORD kInstallationEndWait = 3000;
// The text that says the uninstaller runs, in the language files.
const int32_t kUninstallerRunning = 659;

// The installer carries its language tables packed (resources/payload.manifest): the chosen one is
// decoded once and held for the whole run, since its texts are looked up in place.
std::unique_ptr<char[]> g_langBytes;

bool LoadPackedLangTable(LangIndex language) {
    DWORD size = 0;
    if (!ReadPayload(g_hInstance, 30 + language, g_langBytes, size))
        return false;
    g_langTable.bytes = reinterpret_cast<const unsigned char*>(g_langBytes.get());
    g_langTable.size = size;
    return IsLangTable(g_langTable);
}

#if defined(__i386__)
static_assert(sizeof(OSVERSIONINFOEXW) == 284 && sizeof(STARTUPINFOW) == 68 && sizeof(LOGFONTW) == 92,
              "record sizes of the 32-bit platform");
#endif

int ErrorBox(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"Installer", MB_ICONERROR);
    return 1;
}

bool ReadWindowsVersion(OSVERSIONINFOEXW& version) {
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) != FALSE;
#pragma GCC diagnostic pop
}

// The default GUI font at the dialogs' 8 points for the screen's DPI (its own -11 at 96 DPI): the
// stock font does not follow the DPI on every system, while the dialogs it sits in do.
void MakeFonts() {
    const UINT dpi = ScreenDpi();
    LOGFONTW font = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfHeight = -MulDiv(8, static_cast<int>(dpi), 72);
    font.lfWeight = FW_BOLD;
    g_fontBold = CreateFontIndirectW(&font);
    font.lfWeight = FW_NORMAL;
    font.lfHeight -= ScaleForDpi(4, dpi);
    g_fontLarge = CreateFontIndirectW(&font);
}

// The log starts new in the current folder, which is often one the user can write (a downloads
// folder): the old file goes and the new one is made through handles on that folder, so a link
// planted under the log's name is neither followed nor written through. The walk starts at the
// drive's root; only where it meets a link on the way is it walked again from the shell's own
// folders (Wine links the desktop to the user's home), so the shell's libraries are not loaded
// before the first window for a log that does not need them.
void OpenFreshLog(TLogFile& log) {
    wchar_t path[MAX_PATH];
    DWORD length = GetFullPathNameW(kLogName, MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return;
    UniqueHandle file;
    DWORD error = ReplaceWithNewFile(path, FILE_APPEND_DATA, file);
    if (error == kErrorNotThePlaceMeant)
        error = ReplaceWithNewFile(path, FILE_APPEND_DATA, file, ShellAnchors());
    if (error == ERROR_SUCCESS)
        log.Adopt(file.release());
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    RestrictLibrarySearch();
    const bool redirectionGuard = TrustOnlyAdminRedirections();
    // Held until the very end, after the run has ended: no uninstaller works meanwhile.
    TProductLock lock;
    // Destroyed in the reverse order: the thread first, whose destructor stops (or, after its
    // short grace, ends) a run still going, and the log last, so everything that may still write
    // to it finds it open.
    TLogFile log;
    TJournal journal;
    TRegistry registry;
    InstallJob job;
    job.registry = &registry;
    job.redirectionGuard = redirectionGuard;
    TReportChannel report(log, g_hwndPage);
    TMThread thread;
    PROGRAM_OBJECTS program = {log, thread, job, report, journal};
    g_program = &program;

    g_hInstance = instance;

    OSVERSIONINFOEXW version;
    if (!ReadWindowsVersion(version))
        return ErrorBox(L"Error running installer!");
    if (!IsSupportedWindows(version.dwMajorVersion, version.dwMinorVersion, version.wServicePackMajor))
        return ErrorBox(L"Current Windows not supported !");

    DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_LANGUAGE), GetDesktopWindow(), LangDlgProc, 0);
    // Nothing is logged before the language is chosen: the log's walk by handle waits until then,
    // so the chooser shows sooner.
    OpenFreshLog(log);
    // The pages call into the user's shell (the folder browser, the finish page): COM's
    // process-wide security is set before the first of them, on this thread, which keeps COM for
    // the program's life. After the chooser, so its window does not wait for COM's libraries.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    AutoCoUninitialize comBalance(SUCCEEDED(com));
    HRESULT comSecurity = SUCCEEDED(com) ? SecureComCalls() : com;
    if (FAILED(comSecurity))
        log.Write(0, L"inst", 0, L"COM security not set (HRESULT 0x%08X): nothing is asked of the desktop's shell",
                  static_cast<unsigned>(comSecurity));
    MakeFonts();
    InitCommonControls();
    if (!LoadPackedLangTable(g_langIndex == kLangEnglish ? kLangEnglish : kLangRussian))
        return ErrorBox(L"Error running installer!");
    // Nothing of an installation is touched while the uninstaller runs.
    std::wstring busy;
    while (!lock.TryTake()) {
        if (MessageBoxW(nullptr, LoadLangText(kUninstallerRunning, busy), L"Glowdex",
                        MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return 0;
    }
    // A companion installer an earlier run left running has its folder removed once it has ended:
    // here, or at the end of this run.
    RemoveLeftPlayClawFolders();
    InitPageTable();
    DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_FRAME), nullptr, FrameDlgProc, 0);

    // The wizard may have been closed in the middle of a run: the run ends before anything it
    // uses (the log, the registry object, the plan) is closed or destroyed.
    EndInstallation(job, thread, kInstallationEndWait);
    RemoveLeftPlayClawFolders();
    if (g_richEditLib)
        FreeLibrary(g_richEditLib);
    log.Close();
    g_program = nullptr;
    return 0;
}
