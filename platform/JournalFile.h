// The journal's file and the folder that holds it with the uninstaller: a folder only
// administrators and the system can write, and a journal written one whole line at a time.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/Journal.h"

const wchar_t kJournalFileName[] = L"glowdex.journal";
const wchar_t kUninstallerFileName[] = L"glowdex-uninstall.exe";
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<this>: the Programs and Features entry.
const wchar_t kUninstallKeyName[] = L"Glowdex";
const wchar_t kUninstallKeyParent[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Users may read and run what is inside; only Administrators and SYSTEM may change it.
const wchar_t kUninstallFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// Creates or opens <ProgramData>\Glowdex and writes its path into folder (MAX_PATH units). See
// OpenProtectedFolder; false with the last error set when it cannot be used, folder then "".
bool OpenUninstallFolder(wchar_t* folder);

// Creates folder with the protected access list above (owned by Administrators where the token
// allows it). An existing folder is used only when it is a real folder (not a link elsewhere) owned
// by Administrators or SYSTEM, and then gets the protected list again: an unprivileged user who
// made it first could otherwise swap the uninstaller that later runs elevated. False with the last
// error set (ERROR_INVALID_OWNER for a folder someone else owns) when it cannot be used.
bool OpenProtectedFolder(const wchar_t* folder);

// The journal of the installation runs, appended to by one thread.
class TJournal {
public:
    TJournal() = default;
    ~TJournal() { Close(); }
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Appends to an existing journal of this version, or creates one with its header. Refuses
    // (false, ERROR_INVALID_DATA) a file of another version or one that is not a journal, and
    // false when already open.
    bool Open(const wchar_t* path);
    // Writes one complete line with a single WriteFile, so a run ended midway leaves every record
    // it completed readable. path and name are UTF-16; false when not open, when a text is not
    // valid UTF-16 or the write fails.
    bool Record(JournalKind kind, const wchar_t* path, const wchar_t* name = nullptr, uint64_t size = 0);
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    void Close();

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};
