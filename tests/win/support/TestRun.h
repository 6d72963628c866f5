// What the engine tests hand an installation run, as WinMain and the wizard do for the product:
// one log, registry object, plan, job, page handle, report channel and worker thread for the
// whole test program.
#pragma once
#include <windows.h>

#include <memory>

#include "engine/InstallJob.h"
#include "engine/InstallRun.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
#include "platform/Reporting.h"
#include "platform/WorkerThread.h"

extern TLogFile g_testLog;
extern TRegistry g_testRegistry;
extern vector<ITEM_ACTION> g_testPlan;
// Its module is the test executable, its plan g_testPlan and its registry object g_testRegistry.
extern InstallJob g_testJob;
// The page the reports go to; a TestPage sets it while it lives.
extern HWND g_testPage;
extern TReportChannel g_testReport;
extern std::unique_ptr<TMThread> g_testThread;

// The companion step a run is handed when g_testOfferCompanion is set, as the wizard hands in the
// download when its box is ticked.
extern TFinalStep g_testCompanionStep;
extern bool g_testOfferCompanion;

// The routine the tests start on g_testThread: the run of g_testJob, reporting through g_testReport.
int RunTestJob(int argument, const char* stopRequest);
