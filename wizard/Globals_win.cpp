// Definitions of the program-wide objects. Objects in one file are destroyed in the reverse order
// of their definitions: the log is defined first, so it outlives everything that may still write
// to it, and the worker-thread object last, so its destructor stops (or, after its short grace,
// ends) a run still going before the plan and the registry object it reads are destroyed.
#include "wizard/Globals.h"

TLogFile g_log;
std::unique_ptr<TRegistry> g_registry(new TRegistry);
pugi::xml_document g_langDoc;
vector<ITEM_ACTION> g_plan;
std::unique_ptr<TMThread> g_thread(new TMThread);

HINSTANCE g_hInstance = nullptr;
wchar_t g_installDir[260] = L"";
bool g_desktopShortcut = false;
bool g_downloadPlayClaw = true;
