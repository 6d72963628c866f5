// The program-wide objects and variables shared by the wizard and the install engine.
#pragma once
#include <windows.h>

#include <memory>

#include <pugixml.hpp>

#include "engine/ActionList.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
#include "platform/WorkerThread.h"

extern TLogFile g_log;
extern std::unique_ptr<TMThread> g_thread;
extern std::unique_ptr<TRegistry> g_registry;
extern pugi::xml_document g_langDoc;
extern vector<ITEM_ACTION> g_plan;

extern HINSTANCE g_hInstance;
extern wchar_t g_installDir[260];
extern bool g_desktopShortcut;
extern bool g_downloadPlayClaw;
