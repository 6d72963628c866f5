// The installation run: the body of the worker thread that carries out the plan.
#pragma once
#include <windows.h>

// Runs g_plan; the routine that g_thread starts. Returns 0.
int InstallThreadProc(int argument, const char* stopRequest);

// Enables or disables one privilege in token.
bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable);

// The run's fixed waits go through here, so engine tests can record them instead of sleeping.
extern void (*g_installWait)(DWORD milliseconds);
// The companion-download step at the end of the run, replaceable by tests.
extern void (*g_companionStep)();

// Message posted to running programs of the maker, and their window classes.
const UINT kNotifyMessage = WM_USER + 100;
