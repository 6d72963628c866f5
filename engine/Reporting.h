// The channel from the installation run to the page that shows it: log lines, view lines,
// progress and outcome.
#pragma once
#include <windows.h>

#define WM_INSTALL_PROGRESS (WM_USER + 4)
#define WM_INSTALL_DONE (WM_USER + 5)
#define WM_INSTALL_LOG (WM_USER + 6)

const int kReportCapacity = 1000;
// Room for a report that is later sent to the view with a line feed appended.
const int kReportLineRoom = kReportCapacity - 1;

// The page window shown now; every report goes to whatever it holds when it is sent.
extern HWND g_hwndPage;
// Where the worker thread assembles its reports.
extern wchar_t g_report[kReportCapacity];

// One log line (level Message, tag "inst"); the text is never read as a format.
void ReportLog(const wchar_t* text);
// The same, with the Windows error code of what failed on a line of its own.
void ReportLogError(const wchar_t* text, DWORD error);
// Appends text to the page's log view; returns when the page has taken it.
void ReportView(const wchar_t* text);
// Logs text, then appends "\n" to it in its buffer and views it. The buffer must have room for
// the line feed: when it has not, the line feed is left off rather than written past the end.
void ReportLogThenView(wchar_t* text, int capacity);
void ReportProgress(int position);
// Posted once at the very end: aborted false means the installation is complete.
void ReportOutcome(bool aborted);
