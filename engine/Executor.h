// Carries out one install-script item against the current folder.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

#include "engine/InstallJob.h"

// folder: the current folder, a buffer of kTextCapacity units, read and updated in place.
// True when the item succeeded or did nothing.
bool ExecuteItem(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item);
