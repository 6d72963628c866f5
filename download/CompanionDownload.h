// The companion program's download and installation at the end of an installation run.
#pragma once
#include <windows.h>

#include "platform/Reporting.h"
#include "platform/Wait.h"

// The chosen folder, then (after InstallPlayClaw has built it) the installer's full path.
extern wchar_t g_playClawPath[260];
// The wizard's frame, set before the run starts: the folder browser is modal to it, and a stop
// request that comes once it is gone is the wizard closing rather than Cancel. Null: no owner,
// and every stop counts as the wizard closing.
extern HWND g_playClawOwner;
// Called on the thread that is about to work in the chosen folder, before it does; tests stand
// in for a network folder that stops answering there. Null in the product.
extern void (*g_chosenFolderHook)();

// The run's companion step: asks for a folder, downloads the installer, checks it against its
// pinned digest, runs it and saves it in that folder, reporting every step through report and pausing through wait.
// Without a pinned digest nothing happens beyond a report. stopRequest (null: none) is the step's
// own stop request, apart from the plan's: set while the folder browser is open, during the
// download, or while the chosen folder does not answer, it ends the step as canceled within about
// a second, with nothing saved and nothing started; set while the companion installer runs, the
// step stops waiting for it and leaves it running (a cancel, unless the wizard has closed).
void DownloadAndInstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);

// Shows the folder browser; 1 when a file-system folder was chosen (now in g_playClawPath), 0 when
// the browser was closed without one or by the stop request.
int ChoosePlayClawFolder(TReportChannel& report, const char* stopRequest = nullptr);

// Downloads the installer into a new folder that only administrators can write, verifies it and
// starts it there, then saves the verified file as g_playClawPath (the chosen folder on entry,
// the file's full path from then on) unless the step was stopped while the installer ran; a save
// that fails is logged and changes no result. 0 when the installer ran to its end with an exit
// code other than 1 and 2; 1 otherwise, after its own failure or cancel report.
int InstallPlayClaw(TReportChannel& report, TWaitProc wait, const char* stopRequest);

// Removes the folders for administrators that earlier runs left behind with a companion installer
// that was still running then. A folder whose installer still runs, and one that is not provably
// this program's (not a folder only administrators can change, or a link), is left alone.
void RemoveLeftPlayClawFolders();
