// The companion program's download and installation at the end of an installation run.
#pragma once

// The chosen folder, then (after InstallPlayClaw has built it) the installer's full path.
extern wchar_t g_playClawPath[260];

// The run's companion step: asks for a folder, downloads the installer there, checks it against
// its pinned digest and runs it, reporting every step. Without a pinned digest nothing happens
// beyond a report.
void DownloadAndInstallPlayClaw();

// Shows the folder browser; 1 when a file-system folder was chosen (now in g_playClawPath), 0 when
// the browser was closed without one.
int ChoosePlayClawFolder();

// Downloads, verifies and starts the installer into g_playClawPath. 0 when it ran to its end with
// an exit code other than 1 and 2; 1 otherwise, after its own failure or cancel report.
int InstallPlayClaw();
