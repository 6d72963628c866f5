// Reports of the installation run: to the log file and, by sent messages, to the page window.
#include "engine/Reporting.h"

#include <cwchar>

#include "wizard/Globals.h"

HWND g_hwndPage = nullptr;
wchar_t g_report[kReportCapacity] = L"";

void ReportLog(const wchar_t* text) { g_log.Write(0, L"inst", 0, L"%s", text); }

void ReportLogError(const wchar_t* text, DWORD error) { g_log.Write(0, L"inst", error, L"%s", text); }

// SendMessageW to a null or destroyed window fails at once, which is what a report to a closed
// wizard should do.
void ReportView(const wchar_t* text) {
    SendMessageW(g_hwndPage, WM_INSTALL_LOG, 0, reinterpret_cast<LPARAM>(text));
}

void ReportLogThenView(wchar_t* text, int capacity) {
    ReportLog(text);
    size_t length = std::wcslen(text);
    if (length + 1 < static_cast<size_t>(capacity)) {
        text[length] = L'\n';
        text[length + 1] = L'\0';
    }
    ReportView(text);
}

void ReportProgress(int position) { SendMessageW(g_hwndPage, WM_INSTALL_PROGRESS, 0, position); }

void ReportOutcome(bool aborted) { PostMessageW(g_hwndPage, WM_INSTALL_DONE, 0, aborted ? 1 : 0); }
