// Dialog and control ids shared by the resource scripts, the programs' code and their tests.
#pragma once

// The uninstaller
#define IDD_UNINSTALL 600
#define IDI_UNINSTALL 601
#define IDC_UNINSTALL_TEXT 602
#define IDC_UNINSTALL_SETTINGS 603
#define IDC_UNINSTALL_LOG 604
// IDOK and IDCANCEL, so the dialog manager gives Enter to Remove (or the focused button) and Escape
// to Close.
#define IDC_UNINSTALL_REMOVE 1
#define IDC_UNINSTALL_CLOSE 2
