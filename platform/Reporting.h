// The channel from an installation run to the page that shows it: log lines, view lines, progress
// and outcome. Whoever starts a run owns the channel and hands it to the run and its final step.
#pragma once
#include <windows.h>

class TLogFile;

#define WM_INSTALL_PROGRESS (WM_USER + 4)
#define WM_INSTALL_DONE (WM_USER + 5)
#define WM_INSTALL_LOG (WM_USER + 6)

const int kReportCapacity = 1000;
// Room for a report that is later sent to the view with a line feed appended.
const int kReportLineRoom = kReportCapacity - 1;

class TReportChannel {
public:
    // log: where log lines go. page: the variable that names the page window shown now; every
    // report goes to whatever it holds when the report is sent, so a page that changes or closes
    // is followed.
    TReportChannel(TLogFile& log, HWND const volatile& page) : log_(log), page_(page) {}
    TReportChannel(const TReportChannel&) = delete;
    TReportChannel& operator=(const TReportChannel&) = delete;

    // Where a step assembles its report; one step reports at a time.
    wchar_t line[kReportCapacity] = L"";

    // One log line (level Message, tag "inst"); the text is never read as a format.
    void Log(const wchar_t* text);
    // The same, with the Windows error code of what failed on a line of its own.
    void LogError(const wchar_t* text, DWORD error);
    // Appends text to the page's log view; returns when the page has taken it.
    void View(const wchar_t* text);
    // Logs text, then appends "\n" to it in its buffer and views it. The buffer must have room for
    // the line feed: when it has not, the line feed is left off rather than written past the end.
    void LogThenView(wchar_t* text, int capacity);
    void Progress(int position);
    // Posted once at the very end: aborted false means the installation is complete.
    void Outcome(bool aborted);

private:
    TLogFile& log_;
    HWND const volatile& page_;
};
