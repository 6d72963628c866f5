// What the installation run finds missing when it plans a step, so that its journal records exactly
// what the step will create: the folders and registry keys that are not there yet.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Reporting.h"
#include "product/JournalFile.h"

class TRegistry;

// The folders of path's chain that do not exist yet, outermost first (path itself included).
std::vector<std::wstring> MissingFolders(const wchar_t* path);
// The keys of subKey's chain under HKEY_CURRENT_USER that do not exist yet, outermost first.
std::vector<std::wstring> MissingKeys(TRegistry& registry, const wchar_t* subKey);

// Writes the uninstaller into folder, replacing the one there only once it is whole: before a
// run opens the journal beside it, so that a journal raised to a newer version never lies beside
// an uninstaller that cannot read it. One that holds the same bytes already is left as it is. Its
// resource is decoded whole first: ERROR_INVALID_DATA, with nothing written, when it is damaged or
// missing. ERROR_SUCCESS, or why not.
DWORD PlaceUninstaller(HMODULE module, const wchar_t* folder);
// Writes the Programs and Features entry that starts the uninstaller in folder; the outcome is
// reported. installDir is the folder shown as the program's location. A first entry is whole or
// absent, and an earlier complete one is never deleted (engine/ProgramsEntry.h). False when the
// entry could not be written whole.
bool RegisterUninstaller(TReportChannel& report, const wchar_t* folder, const wchar_t* installDir);
// Sets the entry's EstimatedSize from every file the journal in folder records.
void UpdateEstimatedSize(TRegistry& registry, const wchar_t* folder);
