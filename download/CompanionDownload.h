// The companion program's download and installation at the end of an installation run.
#pragma once
#include <windows.h>

#include "platform/Reporting.h"
#include "platform/Wait.h"

// The chosen folder, then (after InstallPlayClaw has built it) the installer's full path.
extern wchar_t g_playClawPath[260];

// The run's companion step: asks for a folder, downloads the installer, checks it against its
// pinned digest, runs it and saves it in that folder, reporting every step through report and pausing through wait.
// Without a pinned digest nothing happens beyond a report. stopRequest (null: none) is the step's
// own stop request, apart from the plan's: set during the download, it ends the step as canceled
// within about a second, with nothing saved; set while the companion installer runs, the step
// stops waiting for it and leaves it running.
void DownloadAndInstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);

// Shows the folder browser; 1 when a file-system folder was chosen (now in g_playClawPath), 0 when
// the browser was closed without one.
int ChoosePlayClawFolder(TReportChannel& report);

// Downloads the installer into a new folder that only administrators can write, verifies it and
// starts it there, then saves the verified file as g_playClawPath (the chosen folder on entry,
// the file's full path from then on) unless the wizard was closed while the installer ran; a save
// that fails is logged and changes no result. 0 when the installer ran to its end with an exit
// code other than 1 and 2; 1 otherwise, after its own failure or cancel report.
int InstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);
