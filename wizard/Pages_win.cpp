// The one dialog procedure of all five pages, and the welcome, agreement and finish pages.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include "engine/Reporting.h"
#include "wizard/Wizard.h"

namespace {

bool Ticked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void ShowWelcomePage(HWND page) {
    SetLangText(GetDlgItem(page, kWelcomeText), 101);
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 0");
}

void ShowAgreementPage(HWND page) {
    SetLangText(GetDlgItem(page, kAgreementBox), 202);
    std::wstring agreement;
    LoadLangText(260, agreement);
    HWND view = GetDlgItem(page, kAgreementView);
    SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(agreement.c_str()));
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 1");
}

void ShowFinishPage(HWND page) {
    g_finishReached = true;
    SetLangText(GetDlgItem(page, kRunProgramBox), 501);
    SetLangText(GetDlgItem(page, kVisitWebsiteBox), 502);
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
    case kAgreementBox:
        if (clicked)
            EnableWindow(GetDlgItem(GetParent(page), kButtonNext), Ticked(page, kAgreementBox));
        break;
    case kOptionsCombo:
        if (notification == CBN_SELCHANGE)
            ChangeOption(page);
        break;
    case kSkinsBox:
        if (clicked)
            g_installSkins = Ticked(page, kSkinsBox);
        break;
    case kShortcutBox:
        if (clicked)
            g_desktopShortcut = Ticked(page, kShortcutBox);
        break;
    case kBrowseButton:
        BrowseForFolder(page);
        break;
    case kCompanionBox:
        if (clicked)
            g_downloadPlayClaw = Ticked(page, kCompanionBox);
        break;
    case kRunProgramBox:
        if (clicked)
            g_runProgram = Ticked(page, kRunProgramBox);
        break;
    case kVisitWebsiteBox:
        if (clicked)
            g_visitWebsite = Ticked(page, kVisitWebsiteBox);
        break;
    }
}

} // namespace

INT_PTR CALLBACK PageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Only the welcome page has this control; on the others the message goes nowhere.
        SendDlgItemMessageW(page, kWelcomeText, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontLarge), FALSE);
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
        if (lParam == kPageOptions)
            BuildPlan(page);
        return FALSE;
    case WM_STOP_INSTALL:
        g_thread->RequestStop();
        return FALSE;
    case WM_INSTALL_PROGRESS:
        SendDlgItemMessageW(page, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        return FALSE;
    case WM_INSTALL_LOG:
        AppendToLogView(page, reinterpret_cast<const wchar_t*>(lParam));
        return FALSE;
    case WM_INSTALL_DONE:
        FinishInstallPage(page, lParam);
        return FALSE;
    }
    return FALSE;
}
