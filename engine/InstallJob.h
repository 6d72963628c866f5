// What one installation run is handed: the job it carries out. The wizard fills it before it
// starts the run and leaves it alone until the run has ended.
#pragma once
#include <windows.h>

#include <atomic>

#include "engine/ActionList.h"
#include "platform/Reporting.h"
#include "platform/Wait.h"

class TJournal;
class TRegistry;

// The step after the plan (the companion download), handed in by whoever builds the job. It gets
// the run's channel, its pause and its stop request.
typedef void (*TFinalStep)(TReportChannel& report, TWaitProc wait, const char* stopRequest);

// The points of a run between its journal's writes and its acts, where a test may end the process
// as a crash or a power cut would: a step's records written, then on the disk; each act (the base
// folder, each item) begun and done; a step's end written.
enum class RunPoint { StepWritten, StepFlushed, BeforeAct, AfterAct, StepEnded };
struct InstallJob;
typedef void (*TRunPointHook)(const InstallJob& job, RunPoint point);

struct InstallJob {
    HMODULE module = nullptr;                  // holds the install scripts and the payload
    const vector<ITEM_ACTION>* plan = nullptr; // the scripts to run, in order
    wchar_t installDir[260] = L"";             // the folder the user chose
    bool desktopShortcut = false;              // whether DESKTOP shortcuts are made
    TRegistry* registry = nullptr;
    TFinalStep finalStep = nullptr;            // null: none
    // The journal each step is recorded in before it runs, and the folder that holds it, where the
    // run writes the uninstaller; null and "": nothing is recorded or registered.
    TJournal* journal = nullptr;
    wchar_t uninstallFolder[MAX_PATH] = L"";
    int32_t language = 0; // the wizard's language, for the uninstaller
    // Why there is no journal (the Windows error), when one was wanted; the run says so and ends
    // before it makes anything.
    DWORD journalError = ERROR_SUCCESS;
    // The home under the usual name could not be used (a link, another owner, something planted),
    // so the uninstaller got a new one beside it; the run says so.
    bool homeRenewed = false;
    // Whether the system refuses links that unelevated programs made; the run says when not.
    bool redirectionGuard = true;
    // Every fixed pause of the run goes through here, so tests can record them instead of sleeping.
    TWaitProc wait = WaitUnlessStopped;
    // Set by EndInstallation once the wizard has gone: the final step, whose folder browser
    // nobody would answer, is then skipped.
    std::atomic<bool> ownerGone{false};
    // The final step's own stop request, apart from the plan's: a Cancel that ended the plan must
    // not end the step the user is offered afterwards, yet a Cancel during the step, or the wizard
    // closing, must. Set by StopInstallation while the step runs and by EndInstallation; cleared
    // by the run when it starts.
    mutable char finalStepStop = 0;
    mutable std::atomic<bool> finalStepRunning{false};
    // Called at each RunPoint, when set; only tests set it.
    TRunPointHook pointHook = nullptr;
};
