// The plan that removes what the installation journal proves is ours: which records go, in which
// order, and which are kept and why. Pure text work; the removal itself is Removal_win.cpp's.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "product/FolderRule.h"
#include "product/Journal.h"

// Another account's shortcut folders, as far as the machine that removes could resolve them ("" for
// one it could not).
struct AccountFolders {
    std::string account; // the SID's string form, as the journal writes it
    std::string programs;
    std::string desktop;
};

// A recorded file's content at removal time.
struct FileNow {
    std::string path;
    std::string sha256; // as the journal writes digests; "" when it could not be read (or is not there)
    bool missing = false; // not there at all
};

// A registry value of this account's HKEY_CURRENT_USER at removal time, for the values an unfinished
// step planned.
struct ValueNow {
    std::string key;
    std::string name;
    std::string sha256; // as the journal writes a value's digest; "" when it could not be read
    bool missing = false; // no such value
};

// What the machine that removes shows: the folders a record must lie in or must never be removed
// (paths without a trailing backslash), whose account this is, and what the recorded files hold now.
struct RemovalPlaces {
    std::string programs;                 // the Start menu's Programs folder of this account
    std::string desktop;                  // and its desktop
    std::string windows;                  // never removed as a Folder
    std::vector<std::string> keepFolders; // other system folders never removed as a Folder
    std::string account;                  // this account: its HKEY_CURRENT_USER is the one open
    std::vector<AccountFolders> otherAccounts;
    std::vector<FileNow> files; // a recorded file not named here is taken as unread
    std::vector<ValueNow> values; // an unfinished value not named here is taken as unread
};

enum class RemovalAction {
    DeleteShortcut,
    RemoveFile, // not DeleteFile, which <windows.h> defines as a macro
    DeleteRegistryValue,
    DeleteSettingsKey, // HKCU\SOFTWARE\Nimbrel with everything below it
    DeleteRegistryKey, // only when it has no values and no subkeys at removal time
    RemoveFolder,      // only when it is empty at removal time
};

enum class KeepReason {
    NotAPath,         // not a full drive path, or a text that a path cannot hold
    OutsidePlaces,    // not inside a base folder the journal names (or not a shortcut folder)
    NotUnderSoftware, // a registry record outside HKCU\SOFTWARE
    Settings,         // the user's settings under HKCU\SOFTWARE\Nimbrel, kept as asked
    ReplacedFile,     // a file that was there before any of our runs, not as the last run wrote it
    SystemFolder,     // a drive root, the Windows folder or another system folder
    Changed,          // a file whose content is no longer what the last run wrote
    OtherAccount,     // a registry record (or the settings key) in another account's HKEY_CURRENT_USER
    AccountFolders,   // a shortcut of another account whose folders cannot be resolved here
};

struct RemovalStep {
    RemovalAction action;
    std::string path;
    std::string name; // a value's name
    // RemoveFile: what the file must hold when it is deleted, judged then (uninstall/FileJudge.h):
    // the digest the last run wrote, or where that run gave none (version 1), the size it recorded.
    std::string sha256{};
    uint64_t size = 0;
    // and the last-write time that run gave it (FILETIME ticks; 0 where it gave none), so that a
    // file of that size and time is judged without being read (JudgeStamp).
    uint64_t written = 0;
    // DeleteShortcut of one recorded outside the shell's folders of now (a moved desktop): the
    // folders its target must lie in (the journal's base folders), judged at its delete
    // (uninstall/LinkFile.h). Empty for one in the shell's folders, which goes as it is.
    std::vector<std::string> targetWithin{};
};

struct KeptRecord {
    JournalRecord record;
    KeepReason reason;
};

struct RemovalPlan {
    std::vector<RemovalStep> steps; // in the order they must run
    std::vector<KeptRecord> kept;   // one per refused or kept record (duplicates once), in file order
};

// The settings key the user may ask to remove.
const char kSettingsKey[] = "SOFTWARE\\Nimbrel";

// Plans the removal: shortcuts, files, registry values, the settings key (removeSettings only),
// registry keys deepest first, folders deepest first. A record is acted on only when it is provably
// inside the places a run writes; several runs' records of one path merge into one step. A file
// goes when it still holds what the last run wrote: its step carries the last record's digest, or
// for a record without one (version 1) its size, and the removal judges the file against it at its
// delete. One whose content now (places.files) already differs from the digest is kept here; one
// that could not be read now is still planned, to be judged once its holders were closed. A file
// no run wrote new, whose last record has no digest, is kept. Registry records of another account
// stay (this account's HKEY_CURRENT_USER is not theirs), and so does the settings key when every
// account the journal names is another;
// another account's shortcuts go only where its folders are known. Records that name no account
// or digest (version 1) are taken as this account's, with their content unknown. A record of a step
// whose end was never written may or may not have been carried out: its file or value goes only when
// it holds what the step would have made (a folder or key, as always, only when empty), and when it
// is not there at all, nothing is left to do for it.
RemovalPlan PlanRemoval(const JournalContents& journal, const RemovalPlaces& places, bool removeSettings);

// The path rules the planner applies, for callers that check a single path (the other one,
// IsPlainDrivePath, is product/FolderRule.h's, which the wizard applies too).
// True when path lies strictly inside folder, comparing ASCII letters without case.
bool PathIsInside(std::string_view path, std::string_view folder);
