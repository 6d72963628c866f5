// The progress page: starts the installation run and shows what it reports.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <sddl.h>

#include "download/CompanionDownload.h"
#include "engine/InstallRun.h"
#include "engine/Journaling.h"
#include "platform/AutoWin.h"
#include "platform/LogFile.h"
#include "platform/TextJoin.h"
#include "platform/WorkerThread.h"
#include "product/JournalFile.h"
#include "product/UninstallHome.h"
#include "wizard/Wizard.h"

namespace {

const LPARAM kLogViewLimit = 4 * 1024 * 1024;

void SetFrameButtons(HWND page, bool back, bool next, bool cancel) {
    HWND frame = GetParent(page);
    EnableWindow(GetDlgItem(frame, kButtonBack), back);
    EnableWindow(GetDlgItem(frame, kButtonNext), next);
    EnableWindow(GetDlgItem(frame, kButtonCancel), cancel);
    // The keyboard focus moves to the one button left to press; a disabled button cannot keep it.
    HWND focus = GetDlgItem(frame, next ? kButtonNext : kButtonCancel);
    SendMessageW(frame, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

// The journal of what the run makes, with the uninstaller, in their home under Program Files, which
// only administrators may change. Without it the run ends before it makes anything, since nothing it
// made could be removed by the uninstaller.
void OpenJournal(InstallJob& job) {
    std::wstring home;
    bool renewed = false;
    DWORD error = PrepareUninstallHome(UninstallHomePath(), home, renewed);
    job.homeRenewed = renewed;
    // The uninstaller first: opening the journal may raise an older journal's version, which only
    // the new uninstaller reads.
    if (error == ERROR_SUCCESS)
        error = PlaceUninstaller(g_hInstance, home.c_str());
    wchar_t journal[MAX_PATH];
    LocalMemory descriptor;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (error == ERROR_SUCCESS &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(kJournalSddl, SDDL_REVISION_1, descriptor.put<void>(),
                                                              nullptr))
        error = GetLastError();
    security.lpSecurityDescriptor = descriptor.get();
    if (error == ERROR_SUCCESS &&
        (!JoinText(journal, MAX_PATH, {home.c_str(), L"\\", kJournalFileName}) ||
         !g_program->journal.Open(journal, &security)))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
    if (error != ERROR_SUCCESS) {
        job.journalError = error;
        job.uninstallFolder[0] = L'\0';
        return;
    }
    lstrcpynW(job.uninstallFolder, home.c_str(), MAX_PATH);
    job.journal = &g_program->journal;
}

} // namespace

void ShowProgressPage(HWND page) {
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 3");
    // The 32-bit range, so a total above 65535 is not cut to its low 16 bits.
    SendDlgItemMessageW(page, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, g_totalOperations > 0 ? g_totalOperations : 0);
    SendDlgItemMessageW(page, IDC_PROGRESS_BAR, PBM_SETSTEP, 1, 0);
    // A rich edit holds 32,767 characters unless told otherwise, and the largest plan into a long
    // folder reports more: the rest, with the closing line, would be dropped. Every step reports
    // at most one line of kReportCapacity units; this leaves room for far more steps than any plan has.
    SendDlgItemMessageW(page, IDC_LOG_VIEW, EM_EXLIMITTEXT, 0, kLogViewLimit);
    // The job is what the pages chose; nothing of it changes while the run goes on, since the
    // wizard offers no way back from this page.
    InstallJob& job = g_program->job;
    job.module = g_hInstance;
    job.plan = &g_plan;
    lstrcpynW(job.installDir, g_installDir, 260);
    job.desktopShortcut = g_desktopShortcut;
    job.finalStep = g_downloadPlayClaw ? DownloadAndInstallPlayClaw : nullptr;
    g_playClawOwner = GetParent(page); // the frame: the download's folder browser is modal to it
    job.language = g_langIndex;
    OpenJournal(job);
    g_program->thread.Start(InstallThreadProc, 0);
}

int InstallThreadProc(int /*argument*/, const char* stopRequest) {
    return RunInstallation(g_program->job, g_program->report, stopRequest);
}

// The insertion point goes to the end before every text, so a line lands at the end even when the
// user has clicked or selected elsewhere in the view.
void AppendToLogView(HWND page, const wchar_t* text) {
    HWND view = GetDlgItem(page, IDC_LOG_VIEW);
    CHARRANGE end = {-1, -1};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageW(view, EM_LINESCROLL, 0, 3);
}

void FinishInstallPage(HWND page, LPARAM outcome) {
    if (outcome == 0) {
        AppendToLogView(page, L"\nInstallation complete.....\n");
        SetFrameButtons(page, false, true, false);
    } else if (outcome == 1) {
        AppendToLogView(page, L"\nInstallation aborted. Installation not complete !!!!\n");
        SetFrameButtons(page, false, false, true);
    }
}
