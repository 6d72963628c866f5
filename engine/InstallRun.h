// The installation run: the body of the worker thread that carries out the plan.
#pragma once
#include <windows.h>

// Runs g_plan; the routine that g_thread starts. Returns 0.
int InstallThreadProc(int argument, const char* stopRequest);

// Enables or disables one privilege in token.
bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable);

// Ends the installation when the wizard has closed; call it before anything the run uses (log,
// registry object, plan) is closed or destroyed. Asks the run to stop and waits up to
// milliseconds for it to end, handling what other threads send to this thread's windows
// meanwhile; a run still going then is ended by force. True when it ended by itself, or none ran.
bool EndInstallation(DWORD milliseconds);

// Waits milliseconds, or less when the stop request is set meanwhile: the default of
// g_installWait, so a stopped run never waits out its fixed pauses.
void WaitUnlessStopped(DWORD milliseconds, const char* stopRequest); // null: a plain wait
// The run's fixed waits go through here, so engine tests can record them instead of sleeping.
extern void (*g_installWait)(DWORD milliseconds, const char* stopRequest);
// The companion-download step at the end of the run, replaceable by tests; it gets the run's stop
// request, so a Cancel reaches its download.
extern void (*g_companionStep)(const char* stopRequest);

// Message posted to running programs of the maker, and their window classes.
const UINT kNotifyMessage = WM_USER + 100;
