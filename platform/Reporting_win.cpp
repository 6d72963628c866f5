// Reports of an installation run: to the log file and, by sent messages, to the page window.
#include "platform/Reporting.h"

#include <cwchar>

#include "platform/LogFile.h"

void TReportChannel::Log(const wchar_t* text) { log_.Write(0, L"inst", 0, L"%s", text); }

void TReportChannel::LogError(const wchar_t* text, DWORD error) { log_.Write(0, L"inst", error, L"%s", text); }

// SendMessageW to a null or destroyed window fails at once, which is what a report to a closed
// wizard should do.
void TReportChannel::View(const wchar_t* text) {
    SendMessageW(page_, WM_INSTALL_LOG, 0, reinterpret_cast<LPARAM>(text));
}

void TReportChannel::LogThenView(wchar_t* text, int capacity) {
    Log(text);
    size_t length = std::wcslen(text);
    if (length + 1 < static_cast<size_t>(capacity)) {
        text[length] = L'\n';
        text[length + 1] = L'\0';
    }
    View(text);
}

void TReportChannel::Progress(int position) { SendMessageW(page_, WM_INSTALL_PROGRESS, 0, position); }

void TReportChannel::Outcome(bool aborted) { PostMessageW(page_, WM_INSTALL_DONE, 0, aborted ? 1 : 0); }
