// The wizard's program-wide state.
#include "wizard/Globals.h"

// Holds the one definition of each shared variable, with its value before any page runs.
PROGRAM_OBJECTS* g_program = nullptr;
LangTable g_langTable;
vector<ITEM_ACTION> g_plan;

HINSTANCE g_hInstance = nullptr;
wchar_t g_installDir[260] = L"";
bool g_desktopShortcut = false;
bool g_downloadPlayClaw = true;
HWND g_hwndPage = nullptr;
