// glowdex-uninstall.exe: started from its home (the folder the Programs and Features entry names),
// it copies itself into a new folder only administrators can change and runs from there, so the
// home can go at once. The copy reads the home's journal, shows what it will do, and on the user's
// word removes what the journal proves the installation made, then the entry and the home. Any
// other copy of it, wherever it lies and whatever lies beside it, removes nothing.
//
// The program's entry point and state; its parts: UninstallDialog_win.cpp, RemovalRun_win.cpp,
// RemovalEnd_win.cpp and SelfCopy_win.cpp.
#include "uninstall/Uninstaller_win.h"

#include <commctrl.h>

#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "platform/SystemLibrary.h"
#include "product/JournalFile.h"
#include "product/ProductLock.h"
#include "product/UninstallHome.h"
#include "resources/resource.h"

Uninstaller* g_app = nullptr;

std::wstring Text(int32_t id) {
    wchar_t text[kLangTextCapacity];
    LookUpLangText(g_app->langTable, g_app->language, id, text);
    return text;
}

// Formatted by the system: the C++ library's number formatting would grow the file.
std::wstring Decimal(unsigned long value) {
    wchar_t digits[12];
    wsprintfW(digits, L"%lu", value);
    return digits;
}

namespace {

const wchar_t kLogName[] = L"uninstall_glowdex.log";

// True when file has no name but the one it was opened by: a second name could be a link to a
// file of someone else's that this elevated program would write into.
bool HasOneName(HANDLE file) {
    FILE_STANDARD_INFO standard = {};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
           standard.NumberOfLinks == 1;
}

// The uninstall log in the user's temp folder, appended to so that each run's lines follow the
// last run's, under a header of their own. Opened through a handle on that folder: a link planted
// under its name is neither followed nor written through, and a file that is a link itself, or has
// a second name, is replaced by a new one.
void OpenLog(TLogFile& log) {
    wchar_t temp[MAX_PATH];
    const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
    if (tempLength == 0 || tempLength >= MAX_PATH)
        return;
    const std::wstring path = JoinPath(temp, kLogName);
    std::wstring name;
    UniqueHandle file;
    {
        TFolderChain chain;
        DWORD error = chain.OpenFolderOf(path, {}, name);
        if (error == ERROR_SUCCESS)
            error = chain.OpenItem(name, FILE_APPEND_DATA, false, file);
        if (error == ERROR_FILE_NOT_FOUND)
            error = chain.CreateItem(name, FILE_APPEND_DATA, nullptr, file);
        if (error != ERROR_SUCCESS || !HasOneName(file.get()))
            file.reset();
    }
    if (!file.valid() && ReplaceWithNewFile(path, FILE_APPEND_DATA, file) != ERROR_SUCCESS)
        return;
    log.Adopt(file.release());
    SYSTEMTIME now;
    GetLocalTime(&now);
    log.Write(0, L"inst", 0, L"==== Glowdex uninstall, %04u-%02u-%02u ====", now.wYear, now.wMonth, now.wDay);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    RestrictLibrarySearch();
    const bool redirectionGuard = TrustOnlyAdminRedirections();
    static Uninstaller app;
    g_app = &app;
    app.instance = instance;

    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    app.exe = path;
    app.folder = app.exe.substr(0, app.exe.rfind(L'\\'));
    const std::wstring registered = RegisteredHome(UninstallHomePath());
    std::wstring argument;
    if (!HomeArgument(argument)) {
        // Started from the home the entry names: the removal runs from a copy.
        if (SameFolder(app.folder, registered) && CheckUninstallHome(registered, true) == HomeState::Usable) {
            int code = RunCopy(app.exe, registered);
            if (code >= 0)
                return code;
        }
    } else if (SameFolder(argument, registered) && RunsFromAdminOnlyFolder(app.folder) &&
               CheckUninstallHome(registered, true) == HomeState::Usable) {
        app.home = registered;
    }
    OpenLog(app.log);
    if (!redirectionGuard)
        app.log.Write(0, L"inst", 0, L"This Windows cannot refuse links that unelevated programs made");

    InitCommonControls();
    HMODULE richEdit = LoadSystemLibrary(L"riched20.dll");
    // Only a copy that may remove something takes the lock, and reads the journal only once it
    // holds it: before, an installer may still be writing it. Until then it speaks the language of
    // the user's Windows.
    TProductLock lock;
    if (!app.home.empty()) {
        const LangIndex waiting =
            PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? kLangRussian : kLangEnglish;
        if (!LoadLangTable(instance, waiting, app.langTable)) {
            MessageBoxW(nullptr, L"Error running uninstaller!", L"Glowdex", MB_ICONERROR);
            return 1;
        }
        app.language = waiting;
        while (!lock.TryTake()) {
            if (MessageBoxW(nullptr, Text(kInstallerRunning).c_str(), L"Glowdex", MB_RETRYCANCEL | MB_ICONWARNING) !=
                IDRETRY) {
                app.log.Close();
                return 0;
            }
        }
        RemoveStagedLeftovers(app.home);
        // A home a stopped installation left beside this one: its records are removed with these.
        TakeUpOtherHomes(UninstallHomePath(), app.home);
        app.journal = ReadJournalFile(app.home);
    }
    app.language = static_cast<LangIndex>(JournalLanguage(app.journal, kLangRussian));
    if (!LoadLangTable(instance, app.language, app.langTable)) {
        MessageBoxW(nullptr, L"Error running uninstaller!", L"Glowdex", MB_ICONERROR);
        return 1;
    }
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_UNINSTALL), nullptr, UninstallDlgProc, 0);
    if (richEdit)
        FreeLibrary(richEdit);
    app.log.Close();
    return 0;
}
