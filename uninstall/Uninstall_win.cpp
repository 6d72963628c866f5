// glowdex-uninstall.exe: started from its home (the folder the Programs and Features entry names),
// it copies itself into a new folder only administrators can change and runs from there, so the
// home can go at once. The copy reads the home's journal, shows what it will do, and on the user's
// word removes what the journal proves the installation made, then the entry and the home. Any
// other copy of it, wherever it lies and whatever lies beside it, removes nothing.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <string>

#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/LogFile.h"
#include "platform/PathWalk.h"
#include "platform/SafeFile.h"
#include "platform/SystemLibrary.h"
#include "product/JournalFile.h"
#include "product/LangResource.h"
#include "product/ProductLock.h"
#include "product/ProductWindows.h"
#include "product/UninstallHome.h"
#include "resources/resource.h"
#include "uninstall/FileJudge_win.h"
#include "uninstall/FinalSteps.h"
#include "uninstall/InUse.h"
#include "uninstall/Remaining.h"
#include "uninstall/Removal.h"
#include "uninstall/RemovalPlaces.h"

namespace {

const wchar_t kLogName[] = L"uninstall_glowdex.log";
// Asked to close, the product's windows take this long at most before removal goes on anyway.
const DWORD kCloseWait = 3000;
const DWORD kClosePoll = 100;
// Shown once the dialog is on screen, so a message box about the journal has its window behind it.
const UINT WM_SHOW_JOURNAL_PROBLEM = WM_APP + 1;

// Text ids in the language files.
enum Text : int32_t {
    kTitle = 600, kExplanation, kSettingsBox, kRemoveButton, kCloseButton, kConfirm, kAskingToClose, kRemoved,
    kAlreadyGone, kNotRemoved, kKeptNotEmpty, kKeptOutside, kKeptNotAPath, kKeptNotSoftware, kKeptReplaced,
    kKeptSystemFolder, kKeptThroughLink, kSkippedDamaged, kSkippedCutShort, kJournalMissing, kJournalEmpty,
    kJournalOtherVersion, kJournalUnreadable, kJournalDamaged, kAtRestart, kProgramsEntry, kDone, kSettingsKept,
    kOthersKept, kNothingRemoved, kNotTheInstalledOne,
    kInUse = 650, kInUseUnnamed, kCloseProgramsButton, kRetryButton, kGoOnButton, kNotRemovedYet, kRunAgain,
    kRestartFinishes, kInstallerRunning,
    kKeptChanged = 660, kKeptOtherAccount, kKeptAccountFolders, kKeptUnreadable, kKeptForLater, kEntryStays,
};

// The copy is told its home on its command line: /home "<folder>".
const wchar_t kHomeSwitch[] = L"/home";

struct Uninstaller {
    HINSTANCE instance = nullptr;
    LangTable langTable;
    LangIndex language = kLangRussian;
    TLogFile log;
    std::wstring exe, folder;
    // The checked home this copy acts on; "" when it may act on nothing.
    std::wstring home;
    JournalContents journal;
    HWND dialog = nullptr;
    bool done = false;
};
Uninstaller* g_app = nullptr;

std::wstring Text(int32_t id) {
    wchar_t text[kLangTextCapacity];
    LookUpLangText(g_app->langTable, g_app->language, id, text);
    return text;
}

// One line in the log view and the same in the uninstall log.
void Say(const std::wstring& line) {
    HWND view = GetDlgItem(g_app->dialog, IDC_UNINSTALL_LOG);
    std::wstring text = line + L"\r\n";
    SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(view);
    g_app->log.Write(0, L"inst", 0, L"%s", line.c_str());
}

// A text of the language file followed by what it speaks of.
void Say(int32_t id, const std::wstring& what = std::wstring()) {
    Say(Text(id) + what);
}

// Formatted by the system: the C++ library's number formatting would grow the file.
std::wstring Decimal(unsigned long value) {
    wchar_t digits[12];
    wsprintfW(digits, L"%lu", value);
    return digits;
}

// The dialog's own texts: control 0 is its title.
struct ControlText {
    int control;
    int32_t id;
};

template <size_t N>
void SetTexts(HWND dialog, const ControlText (&texts)[N]) {
    for (const ControlText& text : texts) {
        if (text.control)
            SetDlgItemTextW(dialog, text.control, Text(text.id).c_str());
        else
            SetWindowTextW(dialog, Text(text.id).c_str());
    }
}

// A path as the user knows it: an HKCU key with its root, a value with its name after it.
std::wstring Describe(const std::string& path, bool key, const std::string* value) {
    std::wstring what = key ? L"HKEY_CURRENT_USER\\" : L"";
    what += Widen(path);
    if (value)
        what += L" [" + Widen(*value) + L"]";
    return what;
}

std::wstring Describe(const RemovalStep& step) {
    const bool value = step.action == RemovalAction::DeleteRegistryValue;
    return Describe(step.path,
                    value || step.action == RemovalAction::DeleteRegistryKey ||
                        step.action == RemovalAction::DeleteSettingsKey,
                    value ? &step.name : nullptr);
}

std::wstring Describe(const JournalRecord& record) {
    const bool value = record.kind == JournalKind::RegistryValue;
    return Describe(record.path, value || record.kind == JournalKind::RegistryKey, value ? &record.name : nullptr);
}

// Says what became of it; true when something stays behind that was asked to go.
bool Report(const StepResult& result, const std::wstring& what) {
    switch (result.outcome) {
    case Outcome::Removed: Say(kRemoved, what); return false;
    case Outcome::AlreadyGone: Say(kAlreadyGone, what); return false;
    case Outcome::AtRestart: Say(kAtRestart, what); return false;
    case Outcome::NotEmpty: Say(kKeptNotEmpty, what); return true;
    case Outcome::ThroughLink: Say(kKeptThroughLink, what); return true;
    case Outcome::Changed: Say(kKeptChanged, what); return true;
    case Outcome::Unreadable: Say(kKeptUnreadable, what); return true;
    case Outcome::Failed: break;
    }
    Say(kNotRemoved, what + L" (" + Decimal(result.error) + L")");
    g_app->log.Write(2, L"inst", result.error, L"%s", what.c_str());
    return true;
}

void AskProgramsToClose() {
    Say(kAskingToClose);
    AskProductWindowsToClose();
    for (DWORD waited = 0; waited < kCloseWait && AnyProductWindowOpen(); waited += kClosePoll)
        Sleep(kClosePoll);
}

bool IsFileStep(const RemovalStep& step) {
    return step.action == RemovalAction::RemoveFile || step.action == RemovalAction::DeleteShortcut;
}

INT_PTR CALLBACK InUseDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetTexts(dialog, {{0, kTitle}, {IDC_IN_USE_TEXT, kInUse}, {IDC_IN_USE_CLOSE, kCloseProgramsButton},
                          {IDC_IN_USE_RETRY, kRetryButton}, {IDC_IN_USE_GO_ON, kGoOnButton}});
        SetDlgItemTextW(dialog, IDC_IN_USE_LIST, reinterpret_cast<const std::wstring*>(lParam)->c_str());
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_IN_USE_CLOSE:
        case IDC_IN_USE_RETRY:
        case IDC_IN_USE_GO_ON:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Before anything goes: the programs that hold the files to be removed are named, and closed on
// the user's word, until none is left or the user goes on without them.
void OfferToCloseHolders(const RemovalPlan& plan, const std::vector<std::wstring>& anchors) {
    std::vector<std::wstring> files;
    for (const RemovalStep& step : plan.steps) {
        if (IsFileStep(step))
            files.push_back(Widen(step.path));
    }
    TFileHolders holders;
    for (;;) {
        holders.Find(files, anchors);
        g_app->log.Write(0, L"inst", 0, L"Restart Manager: %u programs named (status %lu), %u files in use by others",
                         static_cast<unsigned>(holders.names.size()), holders.managerStatus,
                         static_cast<unsigned>(holders.held.size()));
        if (!holders.Any())
            return;
        std::wstring list;
        for (const std::wstring& name : holders.names)
            list += name + L"\r\n";
        if (!holders.held.empty())
            list += Text(kInUseUnnamed) + L"\r\n";
        for (const std::wstring& file : holders.held)
            list += file + L"\r\n";
        const INT_PTR choice = DialogBoxParamW(g_app->instance, MAKEINTRESOURCEW(IDD_IN_USE), g_app->dialog,
                                               InUseDlgProc, reinterpret_cast<LPARAM>(&list));
        if (choice == IDC_IN_USE_CLOSE) {
            holders.CloseNamed();
            AskProgramsToClose();
        } else if (choice != IDC_IN_USE_RETRY) {
            return;
        }
    }
}

// A file that cannot be deleted may still be moved (a running program's, a loaded library's): by
// handle into this copy's own folder, on the same volume, where it goes at the next restart. A
// recorded file is judged first, through the handle that moves it: nothing looks at it again.
StepResult RemoveAtRestart(const RemovalStep& step, const std::vector<std::wstring>& anchors, int number) {
    std::wstring name;
    TFolderChain from, to;
    UniqueHandle file;
    const bool judged = step.action == RemovalAction::RemoveFile;
    DWORD error = from.OpenFolderOf(Widen(step.path), anchors, name);
    if (error == ERROR_SUCCESS)
        error = from.OpenItem(name, DELETE | (judged ? FILE_READ_DATA : 0), false, file);
    if (error == ERROR_SUCCESS && judged) {
        switch (JudgeHeldFile(file.get(), step)) {
        case Verdict::Same: break;
        case Verdict::Other: return {Outcome::Changed, 0};
        case Verdict::Unreadable: return {Outcome::Unreadable, GetLastError()};
        }
    }
    if (error == ERROR_SUCCESS)
        error = to.OpenPath(g_app->folder);
    const std::wstring aside = L"held-" + Decimal(static_cast<unsigned long>(number)) + L"-" + name;
    if (error == ERROR_SUCCESS)
        error = to.Rename(file.get(), aside, false);
    file.reset();
    // By path: this copy's folder was made by CreateAdminOnlyFolder, so until the restart no one but
    // an administrator can put anything else under the name.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(JoinPath(g_app->folder, aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        error = GetLastError();
    return error == ERROR_SUCCESS ? StepResult{Outcome::AtRestart, 0} : StepResult{Outcome::Failed, error};
}

bool g_forgetFailed = false;

void ReportFinalStep(FinalStep step, const StepResult& result, void* /*context*/) {
    const std::wstring& home = g_app->home;
    switch (step) {
    case FinalStep::Forget:
        g_forgetFailed = true;
        Report(result, JoinPath(home, kJournalFileName));
        break;
    case FinalStep::Entry: Report(result, Text(kProgramsEntry)); break;
    case FinalStep::Journal: Report(result, JoinPath(home, kJournalFileName)); break;
    case FinalStep::Uninstaller: Report(result, JoinPath(home, kUninstallerFileName)); break;
    case FinalStep::Home: Report(result, home); break;
    }
}

int32_t JournalProblem() {
    if (g_app->home.empty())
        return kNotTheInstalledOne;
    switch (g_app->journal.status) {
    case JournalStatus::Ok: return g_app->journal.skipped.empty() ? 0 : kJournalDamaged;
    case JournalStatus::Missing: return kJournalMissing;
    case JournalStatus::Empty: return kJournalEmpty;
    case JournalStatus::UnknownVersion: return kJournalOtherVersion;
    case JournalStatus::NotAJournal: return kJournalUnreadable;
    }
    return kJournalUnreadable;
}

// Nothing of an unreadable journal or one of another version is provably ours, not even the entry;
// nor anything at all when this is not the copy started from the checked home.
bool MayRemoveAnything() {
    return !g_app->home.empty() && g_app->journal.status != JournalStatus::UnknownVersion &&
           g_app->journal.status != JournalStatus::NotAJournal;
}

void RunRemoval(bool removeSettings) {
    Uninstaller& app = *g_app;
    // Each folder the removal reads or deletes in is walked once and held until it ends.
    TRunFolders folders(ShellAnchors());
    app.log.Write(0, L"inst", 0, L"Uninstall started");
    // keptForLater: records kept for where they lie or whose they are, which a later run (another
    // account's, or one that can place them) may yet act on: the journal and the entry stay for it.
    bool keptOthers = false, keptSettings = false, keptForLater = false, atRestart = false;
    RemovalPlan plan;
    std::vector<bool> gone;
    std::vector<std::wstring> remains;
    if (app.journal.status == JournalStatus::Ok) {
        AskProgramsToClose();
        plan = PlanRemoval(app.journal, ResolvePlaces(app.journal), removeSettings);
        for (const KeptRecord& kept : plan.kept) {
            int32_t reason = kKeptOutside;
            switch (kept.reason) {
            case KeepReason::Settings: keptSettings = true; continue;
            case KeepReason::NotAPath: reason = kKeptNotAPath; keptForLater = true; break;
            case KeepReason::OutsidePlaces: reason = kKeptOutside; keptForLater = true; break;
            case KeepReason::NotUnderSoftware: reason = kKeptNotSoftware; break;
            case KeepReason::ReplacedFile: reason = kKeptReplaced; break;
            case KeepReason::SystemFolder: reason = kKeptSystemFolder; break;
            case KeepReason::Changed: reason = kKeptChanged; break;
            case KeepReason::OtherAccount: reason = kKeptOtherAccount; keptForLater = true; break;
            case KeepReason::AccountFolders: reason = kKeptAccountFolders; keptForLater = true; break;
            }
            keptOthers = true;
            Say(reason, Describe(kept.record));
        }
        for (const SkippedLine& line : app.journal.skipped)
            Say(line.cutShort ? kSkippedCutShort : kSkippedDamaged, Decimal(static_cast<unsigned long>(line.line)));
        keptOthers = keptOthers || !app.journal.skipped.empty();
        const std::vector<std::wstring> anchors = ShellAnchors();
        OfferToCloseHolders(plan, anchors);
        for (const RemovalStep& step : plan.steps) {
            StepResult result = RunStep(step, anchors);
            if (result.outcome == Outcome::Failed && IsFileStep(step)) {
                StepResult later = RemoveAtRestart(step, anchors, static_cast<int>(gone.size()));
                if (later.outcome == Outcome::AtRestart)
                    result = later;
            }
            std::wstring what = Describe(step);
            const bool stays = Report(result, what);
            // A file that could not be read stays recorded, for a later run to judge.
            if (result.outcome == Outcome::Failed || result.outcome == Outcome::Unreadable)
                remains.push_back(std::move(what));
            else
                keptOthers = stays || keptOthers;
            atRestart = atRestart || result.outcome == Outcome::AtRestart;
            gone.push_back(result.outcome == Outcome::Removed || result.outcome == Outcome::AlreadyGone);
        }
    }
    if (!remains.empty() || atRestart || keptForLater) {
        // Nothing is forgotten: the journal keeps what is still there, and the entry and the
        // uninstaller stay, so the next run can remove the rest.
        if (DWORD error = RewriteJournal(app.home, RemainingRecords(app.journal, plan, gone)))
            Report({Outcome::Failed, error}, JoinPath(app.home, kJournalFileName));
        app.log.Write(0, L"inst", 0, L"Uninstall not complete");
        if (!remains.empty()) {
            Say(kNotRemovedYet);
            for (const std::wstring& what : remains)
                Say(L"    " + what);
        }
        if (keptForLater)
            Say(kKeptForLater);
        if (!remains.empty())
            Say(kRunAgain);
        if (atRestart)
            Say(kRestartFinishes);
        return;
    }
    if (!FinishRemoval(app.home, app.folder, app.journal, ReportFinalStep, nullptr)) {
        app.log.Write(0, L"inst", 0, L"Uninstall not complete");
        Say(g_forgetFailed ? kRunAgain : kEntryStays);
        return;
    }

    std::wstring end = Text(kDone);
    if (keptSettings)
        end += L" " + Text(kSettingsKept);
    if (keptOthers)
        end += L" " + Text(kOthersKept);
    Say(end);
}

void StartRemoval(HWND dialog) {
    Uninstaller& app = *g_app;
    if (app.done || !MayRemoveAnything())
        return;
    if (MessageBoxW(dialog, Text(kConfirm).c_str(), L"Glowdex", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const bool removeSettings = IsDlgButtonChecked(dialog, IDC_UNINSTALL_SETTINGS) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDC_UNINSTALL_SETTINGS), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_UNINSTALL_REMOVE), FALSE);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))); // IDC_WAIT
    RunRemoval(removeSettings);
    SetCursor(previous);
    app.done = true;
    // Enter now closes: the only thing left to do.
    SendMessageW(dialog, DM_SETDEFID, IDC_UNINSTALL_CLOSE, 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_UNINSTALL_CLOSE)), TRUE);
}

INT_PTR CALLBACK UninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        g_app->dialog = dialog;
        SetTexts(dialog, {{0, kTitle}, {IDC_UNINSTALL_TEXT, kExplanation}, {IDC_UNINSTALL_SETTINGS, kSettingsBox},
                          {IDC_UNINSTALL_REMOVE, kRemoveButton}, {IDC_UNINSTALL_CLOSE, kCloseButton}});
        HICON icon = LoadIconW(g_app->instance, MAKEINTRESOURCEW(IDI_UNINSTALL));
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        if (!MayRemoveAnything()) {
            EnableWindow(GetDlgItem(dialog, IDC_UNINSTALL_SETTINGS), FALSE);
            EnableWindow(GetDlgItem(dialog, IDC_UNINSTALL_REMOVE), FALSE);
            SendMessageW(dialog, DM_SETDEFID, IDC_UNINSTALL_CLOSE, 0);
        }
        if (int32_t problem = JournalProblem()) {
            Say(problem);
            if (!MayRemoveAnything())
                Say(kNothingRemoved);
            PostMessageW(dialog, WM_SHOW_JOURNAL_PROBLEM, static_cast<WPARAM>(problem), 0);
        }
        return TRUE;
    }
    case WM_SHOW_JOURNAL_PROBLEM:
        // The dialog manager shows a modal dialog only once its queue first runs empty, which a box
        // of its own would keep from happening.
        ShowWindow(dialog, SW_SHOW);
        MessageBoxW(dialog, Text(static_cast<int32_t>(wParam)).c_str(), L"Glowdex",
                    MB_OK | (MayRemoveAnything() ? MB_ICONWARNING : MB_ICONERROR));
        if (!MayRemoveAnything())
            SetFocus(GetDlgItem(dialog, IDC_UNINSTALL_CLOSE));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_UNINSTALL_REMOVE:
            StartRemoval(dialog);
            return TRUE;
        case IDC_UNINSTALL_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace

namespace {

// The folder given after /home on the command line; false when there is none.
bool HomeArgument(std::wstring& home) {
    int count = 0;
    LocalMemory arguments;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    *arguments.put<wchar_t*>() = list;
    for (int i = 1; list && i + 1 < count; ++i) {
        if (lstrcmpiW(list[i], kHomeSwitch) == 0) {
            home = list[i + 1];
            return true;
        }
    }
    return false;
}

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

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// This program's own folder lets no one but administrators change it (where the system keeps
// owners and lists), so the file that runs is the file that was checked.
bool RunsFromAdminOnlyFolder(const std::wstring& folder) {
    TFolderChain chain;
    if (chain.OpenPath(folder) != ERROR_SUCCESS)
        return false;
    return !SecurityIsKept() || CheckAdminOnly(chain.Last()) == ERROR_SUCCESS;
}

// Started from the home: copies itself into a new folder only administrators can change, runs the
// copy on the home, waits for it and then removes the copy with its folder. The copy's exit code
// is this program's.
int RunCopy(const std::wstring& exe, const std::wstring& home) {
    wchar_t folder[MAX_PATH];
    if (!CreateAdminOnlyFolder(L"GlowdexUninstall", folder))
        return -1;
    const std::wstring copy = JoinPath(folder, kUninstallerFileName);
    int result = -1;
    // By path: both folders are ones only administrators can change.
    if (CopyFileW(exe.c_str(), copy.c_str(), TRUE)) {
        std::wstring command = L"\"" + copy + L"\" " + kHomeSwitch + L" \"" + home + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
            UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
            DWORD code = 1;
            if (WaitForSingleObject(processHandle.get(), INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(processHandle.get(), &code))
                result = static_cast<int>(code);
        }
    }
    // What cannot go now (this program's own file, where the copy moved it here) goes at the
    // next restart; the folder lets only administrators in, so nothing can be put in its place.
    const std::wstring moved = JoinPath(folder, L"moved-" + std::wstring(kUninstallerFileName));
    for (const std::wstring& file : {copy, moved}) {
        // By path: the copy's folder is one only administrators can change.
        if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    // By path: made by CreateAdminOnlyFolder, only administrators can change it or its parent's entry for it.
    if (!RemoveDirectoryW(folder))
        MoveFileExW(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return result;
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
