// The uninstaller's home: a folder of its own under Program Files holding the uninstaller and the
// journal and nothing else, which only administrators can change, and which the Programs and
// Features entry names. Both programs trust a journal only there.
#pragma once
#include <windows.h>

#include <string>

const wchar_t kUninstallHomeName[] = L"Glowdex Uninstall";

// <Program Files>\Glowdex Uninstall as this build sees Program Files ("Program Files (x86)" for the
// 32-bit file on 64-bit Windows); "" when the system names none.
std::wstring UninstallHomePath();

// The uninstaller the Programs and Features entry starts, without quotes; "" when there is none.
std::wstring RegisteredUninstaller();

enum class HomeState {
    Usable,
    Missing,        // no folder there
    NotTheFolder,   // a link, a file, or a folder that cannot be opened as itself
    NotAdminOnly,   // its owner or list, or an item's, lets someone else change it
    StrangeContent, // something besides the journal and the uninstaller, or a link among them
    NotRegistered,  // the entry names no uninstaller in it
};

// Checks home as an installation leaves it. Owners and lists are checked where the system keeps
// them (SecurityIsKept). registered: the entry must name the uninstaller in it.
HomeState CheckUninstallHome(const std::wstring& home, bool registered);

// The home the entry names: the folder of the registered uninstaller when that folder is canonical
// or canonical, a dash and a suffix (a home made anew beside one that could not be used); ""
// otherwise.
std::wstring RegisteredHome(const std::wstring& canonical);

// For an installation run: the home the entry names when an earlier run left it as it should be;
// else canonical (UninstallHomePath()) made anew where there is none; else, where something
// unusable has that name, a new home beside it under a name of its own (renewed then says so).
// Nothing in an unusable home is moved, deleted or taken over. Pending restart-time operations on
// the chosen home are cancelled, so a restart can never take away what this run writes.
// ERROR_SUCCESS with home set, or why no home could be made.
DWORD PrepareUninstallHome(const std::wstring& canonical, std::wstring& home, bool& renewed);

// Writes the uninstaller's journal's security: owned by Administrators, changed only by them and
// SYSTEM, read by users.
extern const wchar_t kJournalSddl[];
