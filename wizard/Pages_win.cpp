// The one dialog procedure of all five pages, and the welcome, agreement and finish pages.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include "engine/InstallRun.h"
#include "platform/Reporting.h"
#include "platform/WorkerThread.h"
#include "wizard/Wizard.h"

namespace {

// Fills each page as it appears and copies the user's choices into the shared globals, since the
// page window is destroyed when another is shown. The frame's ShowPage sends WM_LEAVE_PAGE to the
// old window, then creates the new one and sends it WM_ACTIVE_PAGE with its index. The
// installation run's reports arrive through the same procedure.
bool Ticked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void ShowWelcomePage(HWND page) {
    SetLangText(GetDlgItem(page, IDC_WELCOME_TEXT), 101);
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 0");
}

void ShowAgreementPage(HWND page) {
    SetLangText(GetDlgItem(page, IDC_AGREEMENT_BOX), 202);
    std::wstring agreement;
    LoadLangText(260, agreement);
    HWND view = GetDlgItem(page, IDC_AGREEMENT_VIEW);
    // A start of -1 clears the selection, so the next message inserts the text instead of
    // replacing some.
    SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(agreement.c_str()));
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 1");
}

void ShowFinishPage(HWND page) {
    // From here on Next runs the finish step, which reads the globals of these two boxes.
    g_finishReached = true;
    SetLangText(GetDlgItem(page, IDC_RUN_PROGRAM_BOX), 501);
    SetLangText(GetDlgItem(page, IDC_VISIT_WEBSITE_BOX), 502);
}

void OnActivePage(HWND page, LPARAM index) {
    switch (index) {
    case kPageWelcome: ShowWelcomePage(page); break;
    case kPageAgreement: ShowAgreementPage(page); break;
    case kPageOptions: ShowOptionsPage(page); break;
    case kPageProgress: ShowProgressPage(page); break;
    case kPageFinish: ShowFinishPage(page); break;
    }
}

void OnCommand(HWND page, int id, int notification) {
    bool clicked = notification == BN_CLICKED;
    switch (id) {
    case IDC_AGREEMENT_BOX:
        // Clearing the tick disables Next again, and the frame ignores Enter and commands for a
        // disabled Next too.
        if (clicked)
            EnableWindow(GetDlgItem(GetParent(page), kButtonNext), Ticked(page, IDC_AGREEMENT_BOX));
        break;
    case IDC_OPTIONS_COMBO:
        // Windows sends this for the user's choice, not for CB_SETCURSEL, so ShowOptionsPage can
        // restore the selection without ChangeOption replacing the stored folder.
        if (notification == CBN_SELCHANGE)
            ChangeOption(page);
        break;
    case IDC_SKINS_BOX:
        if (clicked)
            g_installSkins = Ticked(page, IDC_SKINS_BOX);
        break;
    case IDC_SHORTCUT_BOX:
        if (clicked)
            g_desktopShortcut = Ticked(page, IDC_SHORTCUT_BOX);
        break;
    case IDC_BROWSE_BUTTON:
        BrowseForFolder(page);
        break;
    case IDC_COMPANION_BOX:
        if (clicked)
            g_downloadPlayClaw = Ticked(page, IDC_COMPANION_BOX);
        break;
    case IDC_RUN_PROGRAM_BOX:
        if (clicked)
            g_runProgram = Ticked(page, IDC_RUN_PROGRAM_BOX);
        break;
    case IDC_VISIT_WEBSITE_BOX:
        if (clicked)
            g_visitWebsite = Ticked(page, IDC_VISIT_WEBSITE_BOX);
        break;
    }
}

} // namespace

INT_PTR CALLBACK PageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Only the welcome page has this control; on the others the message goes nowhere.
        SendDlgItemMessageW(page, IDC_WELCOME_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontLarge), FALSE);
        return TRUE;
    case WM_CLOSE:
        return TRUE;
    case WM_COMMAND:
        OnCommand(page, LOWORD(wParam), HIWORD(wParam));
        return FALSE;
    case WM_ACTIVE_PAGE:
        OnActivePage(page, lParam);
        return FALSE;
    case WM_LEAVE_PAGE:
        // The window still exists here, so BuildPlan can read the folder field. Back leads here
        // too; BuildPlan clears the plan first, so repeated visits add nothing twice.
        if (lParam == kPageOptions)
            BuildPlan(page);
        return FALSE;
    case WM_STOP_INSTALL:
        // Cancel sends this while the worker thread runs, in place of asking whether to quit.
        StopInstallation(g_program->job, g_program->thread);
        return FALSE;
    case WM_INSTALL_PROGRESS:
        SendDlgItemMessageW(page, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        return FALSE;
    case WM_INSTALL_LOG:
        // lParam carries an address, so the text must stay valid until this call returns.
        AppendToLogView(page, reinterpret_cast<const wchar_t*>(lParam));
        return FALSE;
    case WM_INSTALL_DONE:
        FinishInstallPage(page, lParam);
        return FALSE;
    }
    return FALSE;
}
