// The engine tests' run objects. Destroyed in the reverse order of their definitions: the thread
// first, so a run a test left going stops before anything it uses is gone.
#include "tests/win/support/TestRun.h"

TLogFile g_testLog;
TRegistry g_testRegistry;
vector<ITEM_ACTION> g_testPlan;
InstallJob g_testJob;
HWND g_testPage = nullptr;
TReportChannel g_testReport(g_testLog, g_testPage);
TFinalStep g_testCompanionStep = nullptr;
bool g_testOfferCompanion = false;
std::unique_ptr<TMThread> g_testThread(new TMThread);

namespace {

const bool kJobPrepared = [] {
    g_testJob.module = GetModuleHandleW(nullptr);
    g_testJob.plan = &g_testPlan;
    g_testJob.registry = &g_testRegistry;
    return true;
}();

} // namespace

int RunTestJob(int /*argument*/, const char* stopRequest) {
    g_testJob.finalStep = g_testOfferCompanion ? g_testCompanionStep : nullptr;
    return RunInstallation(g_testJob, g_testReport, stopRequest);
}
