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
    StrangeContent, // something besides the journal, the uninstaller and staged files, or a link among them
    NotRegistered,  // the entry names no uninstaller in it
};

// Checks home as an installation leaves it. Owners and lists are checked where the system keeps
// them (SecurityIsKept). registered: the entry must name the uninstaller in it.
HomeState CheckUninstallHome(const std::wstring& home, bool registered);

// True for the name of a file staged by TFolderChain::CreateStaged ("gdx", 8 hex digits, ".tmp"): what
// a run stopped while it rewrote the journal or the uninstaller leaves in the home.
bool IsStagedName(const std::wstring& name);
// Deletes the staged files in home. Only while holding the product's lock: another run's staged
// file may be one it is still writing.
void RemoveStagedLeftovers(const std::wstring& home);

// The home the entry names: the folder of the registered uninstaller when that folder is canonical
// or canonical, a dash and a suffix (a home made anew beside one that could not be used); ""
// otherwise.
std::wstring RegisteredHome(const std::wstring& canonical);

// For an installation run, holding the product's lock: the home the entry names when an earlier run
// left it as it should be; else canonical (UninstallHomePath()) when it is as an installation
// leaves it and its journal names nothing to remove (a removal stopped after the entry went leaves
// it so), or made anew where there is none; else a home an earlier run made beside it and left
// unnamed; else, where something unusable has that name, a new home beside it under a name of its
// own (renewed then says so, as it does for a home taken up beside canonical). The other homes
// runs left are taken up (TakeUpOtherHomes). Nothing in an unusable home is moved, deleted or
// taken over. In the chosen home, staged files left by a stopped run go, and
// pending restart-time operations on it are cancelled, so a restart can never take away what this
// run writes.
// ERROR_SUCCESS with home set, or why no home could be made.
DWORD PrepareUninstallHome(const std::wstring& canonical, std::wstring& home, bool& renewed);

// Takes up into home the journals of the homes made anew beside canonical that a run left (its run
// stopped before the entry named it):
// their records are added to home's journal, which is on the disk before each other home goes with
// its journal and uninstaller. A home that is not as an installation leaves it, or whose journal has
// lines that cannot be read, is left as it is. Only while holding the product's lock.
// ERROR_SUCCESS, or why home's journal could not take them up (they stay then).
DWORD TakeUpOtherHomes(const std::wstring& canonical, const std::wstring& home);

// The uninstaller's journal's security: owned by Administrators, opened only by them and SYSTEM.
extern const wchar_t kJournalSddl[];
