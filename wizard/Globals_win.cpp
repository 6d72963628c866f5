// Definitions of the program-wide objects, in the order they must be built: the log first, so
// that it outlives everything that may still write to it, and the plan last.
#include "wizard/Globals.h"

TLogFile g_log;
std::unique_ptr<TMThread> g_thread(new TMThread);
std::unique_ptr<TRegistry> g_registry(new TRegistry);
pugi::xml_document g_langDoc;
vector<ITEM_ACTION> g_plan;

HINSTANCE g_hInstance = nullptr;
wchar_t g_installDir[260] = L"";
bool g_desktopShortcut = false;
bool g_downloadPlayClaw = true;
