// Carries out one install-script item against the current folder.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

// folder: the current folder, a buffer of kTextCapacity units, read and updated in place.
// True when the item succeeded or did nothing.
bool ExecuteItem(HMODULE module, wchar_t* folder, pugi::xml_node item);
