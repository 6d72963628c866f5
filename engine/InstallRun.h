// The installation run: the body of the worker thread that carries out a job's plan.
#pragma once
#include <windows.h>

#include "engine/InstallJob.h"

class TMThread;

// Notifies running programs, migrates the predecessor's settings, runs the plan, then the final
// step, reporting every step through report and the outcome last. Returns 0.
int RunInstallation(const InstallJob& job, TReportChannel& report, const char* stopRequest);

// Enables or disables one privilege in token.
bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable);

// The user's Cancel: stops the plan, and the final step when it is the one running.
void StopInstallation(InstallJob& job, TMThread& thread);

// Ends the run of job on thread when the wizard has closed; call it before anything the run uses
// (log, registry object, plan) is closed or destroyed. Asks the run to stop and waits up to
// milliseconds for it to end, handling what other threads send to this thread's windows
// meanwhile; a run still going then is ended by force. True when it ended by itself, or none ran.
bool EndInstallation(InstallJob& job, TMThread& thread, DWORD milliseconds);

