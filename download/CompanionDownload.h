// The companion program's download and installation at the end of an installation run.
#pragma once
#include <windows.h>

#include "platform/Reporting.h"
#include "platform/Wait.h"

// The chosen folder, then (after InstallPlayClaw has built it) the installer's full path.
extern wchar_t g_playClawPath[260];

// The run's companion step: asks for a folder, downloads the installer there, checks it against
// its pinned digest and runs it, reporting every step through report and pausing through wait.
// Without a pinned digest nothing happens beyond a report. stopRequest (null: none) is the step's
// own stop request, apart from the plan's: set during the download, it ends the step as canceled
// within about a second, with nothing saved; set while the companion installer runs, the step
// stops waiting for it and leaves it running.
void DownloadAndInstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);

// Shows the folder browser; 1 when a file-system folder was chosen (now in g_playClawPath), 0 when
// the browser was closed without one.
int ChoosePlayClawFolder(TReportChannel& report);

// Downloads and verifies the installer into g_playClawPath, then starts a verified copy from a new
// folder that only administrators can write. 0 when it ran to its end with an exit code other
// than 1 and 2; 1 otherwise, after its own failure or cancel report.
int InstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);
