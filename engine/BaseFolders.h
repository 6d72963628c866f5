// The machine's folders that an install script's base folder can name.
#pragma once
#include <windows.h>

#include "engine/ScriptFormat.h"

// The folder of type (Program Files, the user's roaming application data, Windows) as Windows
// gives it, without creating it. False, and folder "", for a type that names no such folder or
// one that Windows does not resolve.
bool SpecialBaseFolder(BaseFolder type, wchar_t (&folder)[MAX_PATH]);
