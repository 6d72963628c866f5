// The wizard's program-wide state: what the pages choose and the installation run is handed, and
// the objects WinMain owns, as the wizard reaches them.
#pragma once
#include <windows.h>

#include "engine/ActionList.h"
#include "engine/InstallJob.h"
#include "product/LangText.h"

class TJournal;
class TLogFile;
class TMThread;

// WinMain's own objects, alive from before the first window until after the last. The log
// outlives the thread, so a run still going can always write to it.
struct PROGRAM_OBJECTS {
    TLogFile& log;
    TMThread& thread;         // the one worker thread, for the installation run
    InstallJob& job;          // what the run carries out; filled when the progress page starts it
    TReportChannel& report;   // how the run reports to the page shown now (g_hwndPage)
    TJournal& journal;        // what the run made, for the uninstaller
};
extern PROGRAM_OBJECTS* g_program;

// The chosen language's table, inside the installer's resources.
extern LangTable g_langTable;
extern vector<ITEM_ACTION> g_plan;

extern HINSTANCE g_hInstance;
extern wchar_t g_installDir[260];
extern bool g_desktopShortcut;
extern bool g_downloadPlayClaw;
// The page window shown now; every report of the run goes to whatever it holds when it is sent.
extern HWND g_hwndPage;
