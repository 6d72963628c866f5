// The wizard frame: the page table, showing a page, the three buttons and the finish step.
#include <windows.h>

#include "wizard/Wizard.h"

#include "platform/AutoWin.h"
#include "platform/DesktopShell.h"
#include "platform/LogFile.h"
#include "platform/SystemLibrary.h"
#include "platform/TextJoin.h"
#include "platform/WorkerThread.h"
#include "wizard/Dpi.h"

PAGE_INFO g_pages[kPageCount];
int32_t g_pageCount = 0;
int32_t g_currentPage = 0;
bool g_finishReached = false;
bool g_runProgram = false;
bool g_visitWebsite = false;

namespace {

// The band between the header and the button row: 60 and 115 pixels at 96 DPI, given in dialog
// units so that it stays between the frame's own controls at every DPI.
const int kPageTopUnits = 37, kPageBandMarginUnits = 71;

HWND g_frame = nullptr;
HHOOK g_keyFilter = nullptr;

void CopyLangText(int32_t id, wchar_t (&field)[260]) {
    std::wstring text;
    lstrcpynW(field, LoadLangText(id, text), 260);
}

bool ButtonEnabled(HWND frame, int id) {
    return IsWindowEnabled(GetDlgItem(frame, id)) != FALSE;
}

bool IsPushButton(HWND window) {
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (lstrcmpiW(className, L"Button") != 0)
        return false;
    LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A button press as the button itself makes it: its command to its own parent (the frame for
// Back, Next and Cancel, the page for Select).
void PressButton(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// Enter and Escape would otherwise reach the dialog manager, which turns them into the commands
// of ids 1 and 2, Back and Next, whether those buttons are enabled or not. Here Enter presses the
// focused push button or else Next, and Escape presses Cancel, each only while it is enabled.
LRESULT CALLBACK FrameKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && g_frame && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
        (msg->hwnd == g_frame || IsChild(g_frame, msg->hwnd))) {
        wchar_t className[16] = L"";
        GetClassNameW(msg->hwnd, className, 16);
        // An open drop-down list takes its own Enter and Escape, to close itself.
        bool dropped = lstrcmpiW(className, L"ComboBox") == 0 && SendMessageW(msg->hwnd, CB_GETDROPPEDSTATE, 0, 0);
        if (!dropped) {
            FrameKey key = msg->wParam == VK_RETURN ? FrameKey::Enter : FrameKey::Escape;
            bool onButton = IsPushButton(msg->hwnd) && IsWindowEnabled(msg->hwnd);
            switch (TargetForKey(key, onButton, ButtonEnabled(g_frame, kButtonNext),
                                 ButtonEnabled(g_frame, kButtonCancel))) {
            case KeyTarget::FocusedButton:
                PressButton(msg->hwnd);
                break;
            case KeyTarget::Next:
                PressButton(GetDlgItem(g_frame, kButtonNext));
                break;
            case KeyTarget::Cancel:
                PressButton(GetDlgItem(g_frame, kButtonCancel));
                break;
            case KeyTarget::None:
                break;
            }
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The first control of the page that the Tab key can reach, as a dialog starts with it.
HWND FirstTabStop(HWND page) {
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            return child;
    }
    return nullptr;
}

// A new page takes the keyboard focus as a dialog does: its first tab stop, or the default button
// (Next) when it has none. Without this the focus would stay on a button that is now disabled or
// on a control of the destroyed page, and no key would reach the wizard until a click.
void FocusNewPage(HWND frame, HWND page) {
    HWND target = page ? FirstTabStop(page) : nullptr;
    // The progress page has no tab stop, and Next is disabled while it runs. Its log view takes
    // the focus: the arrows scroll it, Enter does nothing and Escape still stops the run, where
    // on Cancel a stray Enter would stop the installation.
    if (!target && !ButtonEnabled(frame, kButtonNext) && page)
        target = GetDlgItem(page, IDC_LOG_VIEW);
    for (int id : {kButtonNext, kButtonCancel, kButtonBack}) {
        if (!target && ButtonEnabled(frame, id))
            target = GetDlgItem(frame, id);
    }
    if (target)
        SendMessageW(frame, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
}

// The web page and the program are opened by the desktop's shell, as the user who owns the
// desktop: started from here they would run with this program's administrator rights, and so
// would every DLL the program loads from its folder and every program its Open dialog starts.
// Where the shell cannot do it, nothing is started: the log says why.
void OpenAsDesktopUserOrLog(const wchar_t* file, const wchar_t* folder, const wchar_t* what) {
    ShellRouteFailure failure;
    if (!OpenAsDesktopUser(file, folder, SW_SHOW, failure))
        g_program->log.Write(0, L"inst", 0,
                             L"%s not started: the desktop's shell failed at %s (HRESULT 0x%08X), and nothing is "
                             L"started with the installer's rights: %s",
                             what, failure.step, static_cast<unsigned>(failure.result), file);
}

void RunFinishStep(HWND frame) {
    ShowWindow(frame, SW_HIDE);
    if (g_visitWebsite || g_runProgram) {
        HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        AutoCoUninitialize balance(SUCCEEDED(initialised));
        if (g_visitWebsite)
            OpenAsDesktopUserOrLog(kWebsiteAddress, nullptr, L"Web page");
        // In its own folder, by its full path.
        wchar_t program[MAX_PATH];
        if (g_runProgram &&
            JoinText(program, MAX_PATH, {g_installDir, BackslashIfMissing(g_installDir), L"Glowdex.exe"}))
            OpenAsDesktopUserOrLog(program, g_installDir, L"Program");
    }
    EndDialog(frame, 0);
}

void OnCommand(HWND frame, int id) {
    switch (id) {
    case kButtonBack:
        if (g_currentPage != 0) {
            --g_currentPage;
            ShowPage(frame, g_currentPage, g_currentPage + 1);
        }
        break;
    case kButtonNext:
        if (g_currentPage == kPageOptions && !AcceptFolder(g_hwndPage))
            break;
        if (g_finishReached)
            RunFinishStep(frame);
        if (g_currentPage < g_pageCount) {
            ++g_currentPage;
            ShowPage(frame, g_currentPage, g_currentPage - 1);
        }
        break;
    case kButtonCancel:
        if (g_program->thread.IsRunning()) {
            SendMessageW(g_hwndPage, WM_STOP_INSTALL, 0, 0);
            break;
        }
        {
            std::wstring question;
            if (MessageBoxW(frame, LoadLangText(10, question), L"Glowdex", MB_ICONWARNING | MB_YESNO) == IDYES)
                EndDialog(frame, 0);
        }
        break;
    }
}

} // namespace

void InitPageTable() {
    for (int i = 0; i < kPageCount; ++i) {
        const PageRow& row = kPageRows[i];
        PAGE_INFO& page = g_pages[i];
        page.templateId = row.templateId;
        page.dialogProc = PageDlgProc;
        CopyLangText(row.caption, page.caption);
        CopyLangText(row.title, page.title);
        CopyLangText(row.subtitle, page.subtitle);
        CopyLangText(row.labels[0], page.label1);
        CopyLangText(row.labels[1], page.label2);
        CopyLangText(row.labels[2], page.label3);
        page.enable1 = row.enabled[0];
        page.enable2 = row.enabled[1];
        page.enable3 = row.enabled[2];
    }
    g_pageCount = kPageCount;
}

int ShowPage(HWND frame, int32_t show, int32_t leave) {
    // Both are calls on a null window before the first page, which do nothing.
    SendMessageW(g_hwndPage, WM_LEAVE_PAGE, 0, leave);
    DestroyWindow(g_hwndPage);
    g_hwndPage = nullptr;
    if (show < 0 || show >= g_pageCount)
        return 0;
    const PAGE_INFO& page = g_pages[show];
    // The agreement and progress pages hold rich edits, whose window classes the library registers
    // as it loads: loaded before the first of them, not at start, where it would delay the chooser.
    if (!g_richEditLib && (page.templateId == IDD_AGREEMENT || page.templateId == IDD_PROGRESS))
        g_richEditLib = LoadSystemLibrary(L"riched32.dll");
    g_hwndPage = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(page.templateId), frame, page.dialogProc, 0);
    SetWindowTextW(frame, page.caption);
    SetDlgItemTextW(frame, IDC_HEADER_TITLE, page.title);
    SetDlgItemTextW(frame, IDC_HEADER_SUBTITLE, page.subtitle);
    SetDlgItemTextW(frame, kButtonBack, page.label1);
    SetDlgItemTextW(frame, kButtonNext, page.label2);
    SetDlgItemTextW(frame, kButtonCancel, page.label3);
    EnableWindow(GetDlgItem(frame, kButtonBack), page.enable1);
    EnableWindow(GetDlgItem(frame, kButtonNext), page.enable2);
    EnableWindow(GetDlgItem(frame, kButtonCancel), page.enable3);
    RECT client;
    GetClientRect(frame, &client);
    RECT band = {0, kPageTopUnits, 0, kPageBandMarginUnits};
    MapDialogRect(frame, &band);
    MoveWindow(g_hwndPage, client.left, client.top + band.top, client.right, client.bottom - band.bottom, FALSE);
    SendMessageW(g_hwndPage, WM_ACTIVE_PAGE, 0, show);
    ShowWindow(g_hwndPage, SW_SHOW);
    FocusNewPage(frame, g_hwndPage);
    return 1;
}

INT_PTR CALLBACK FrameDlgProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        g_frame = frame;
        g_keyFilter = SetWindowsHookExW(WH_MSGFILTER, FrameKeyFilter, nullptr, GetCurrentThreadId());
        SendDlgItemMessageW(frame, IDC_HEADER_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontBold), FALSE);
        SetWindowIcons(frame);
        ShowHeaderPicture(frame, IDC_HEADER_PICTURE);
        // Next is the button Enter stands for, so it is the one drawn as the default.
        SendMessageW(frame, DM_SETDEFID, kButtonNext, 0);
        ShowPage(frame, 0, 0);
        // The focus is set: the dialog manager must not move it to the first control itself.
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id != kButtonBack && id != kButtonNext && id != kButtonCancel)
            return FALSE;
        // A disabled button sends nothing, but the dialog manager and other programs can still
        // send its command; a command of a disabled button is not obeyed.
        if (ButtonEnabled(frame, id))
            OnCommand(frame, id);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(frame, 0);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        bool footer = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_FOOTER_LABEL;
        return reinterpret_cast<INT_PTR>(GetStockObject(footer ? NULL_BRUSH : WHITE_BRUSH));
    }
    case WM_DESTROY:
        // The run may still report; its messages must find no page rather than a stale handle.
        g_hwndPage = nullptr;
        if (g_keyFilter)
            UnhookWindowsHookEx(g_keyFilter);
        g_keyFilter = nullptr;
        g_frame = nullptr;
        return FALSE;
    }
    return FALSE;
}
