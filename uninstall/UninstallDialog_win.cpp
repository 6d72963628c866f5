// The uninstaller's dialogs: the main one with its log view, which starts the removal on the
// user's word, and the one that names the programs holding files the removal must delete.
#include "uninstall/Uninstaller_win.h"

#include <richedit.h>

#include "resources/resource.h"
#include "uninstall/InUse.h"

namespace {

// Shown once the dialog is on screen, so a message box about the journal has its window behind it.
const UINT WM_SHOW_JOURNAL_PROBLEM = WM_APP + 1;

// The dialog's own texts: control 0 is its title.
struct ControlText {
    int control;
    int32_t id;
};

template <size_t N> void SetTexts(HWND dialog, const ControlText (&texts)[N]) {
    for (const ControlText& text : texts) {
        if (text.control)
            SetDlgItemTextW(dialog, text.control, Text(text.id).c_str());
        else
            SetWindowTextW(dialog, Text(text.id).c_str());
    }
}

INT_PTR CALLBACK InUseDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetTexts(dialog, {{0, kTitle},
                          {IDC_IN_USE_TEXT, kInUse},
                          {IDC_IN_USE_CLOSE, kCloseProgramsButton},
                          {IDC_IN_USE_RETRY, kRetryButton},
                          {IDC_IN_USE_GO_ON, kGoOnButton}});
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

int32_t JournalProblem() {
    if (g_app->home.empty())
        return kNotTheInstalledOne;
    switch (g_app->journal.status) {
    case JournalStatus::Ok:
        return g_app->journal.skipped.empty() ? 0 : kJournalDamaged;
    case JournalStatus::Missing:
        return kJournalMissing;
    case JournalStatus::Empty:
        return kJournalEmpty;
    case JournalStatus::UnknownVersion:
        return kJournalOtherVersion;
    case JournalStatus::NotAJournal:
        return kJournalUnreadable;
    }
    return kJournalUnreadable;
}

// Nothing of an unreadable journal or one of another version is provably ours, not even the entry;
// nor anything at all when this is not the copy started from the checked home.
bool MayRemoveAnything() {
    return !g_app->home.empty() && g_app->journal.status != JournalStatus::UnknownVersion &&
           g_app->journal.status != JournalStatus::NotAJournal;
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

} // namespace

void Say(const std::wstring& line) {
    HWND view = GetDlgItem(g_app->dialog, IDC_UNINSTALL_LOG);
    std::wstring text = line + L"\r\n";
    SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(view);
    g_app->log.Write(0, L"inst", 0, L"%s", line.c_str());
}

void Say(int32_t id, const std::wstring& what) {
    Say(Text(id) + what);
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

INT_PTR CALLBACK UninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        g_app->dialog = dialog;
        SetTexts(dialog, {{0, kTitle},
                          {IDC_UNINSTALL_TEXT, kExplanation},
                          {IDC_UNINSTALL_SETTINGS, kSettingsBox},
                          {IDC_UNINSTALL_REMOVE, kRemoveButton},
                          {IDC_UNINSTALL_CLOSE, kCloseButton}});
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
