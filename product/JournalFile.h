// The journal's file, written one whole line at a time, and the names of what lives beside it in
// the uninstaller's home (product/UninstallHome.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "product/Journal.h"

const wchar_t kJournalFileName[] = L"glowdex.journal";
const wchar_t kUninstallerFileName[] = L"glowdex-uninstall.exe";
// The Programs and Features entry, under HKEY_LOCAL_MACHINE in the registry view of the build.
const wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdex";

// The journal of the installation runs, appended to by one thread.
class TJournal {
public:
    TJournal() = default;
    ~TJournal() { Close(); }
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Appends to an existing journal of this version, or of an earlier one after raising its header, or
    // creates one with its header and an explicit list (security, null for the folder's). Refuses
    // (false, ERROR_INVALID_DATA) a file of another version or one that is not a journal, and false
    // when already open. The path is taken as it is: callers open journals only in the
    // uninstaller's home, which only administrators can change.
    bool Open(const wchar_t* path, SECURITY_ATTRIBUTES* security = nullptr);
    // Writes one complete line with a single WriteFile, so a run ended midway leaves every record
    // it completed readable. path and name are UTF-16; sha256, when given, the 32 bytes of the
    // written file's digest. Shortcut and HKCU records carry the account this process runs as.
    // False when not open, when a text is not valid UTF-16 or the write fails.
    bool Record(JournalKind kind, const wchar_t* path, const wchar_t* name = nullptr, uint64_t size = 0,
                const uint8_t* sha256 = nullptr);

    // A step of work is recorded before it is done: Plan adds each of its records (sha256 as the
    // journal writes it, or ""), WriteStep appends them all in one write behind the line that opens
    // the step, Flush puts them on the disk, and EndStep, once every act of the step is done, appends
    // the line that ends it. Plan is false when a text is not valid UTF-16; WriteStep when the write
    // fails or a step is already open; EndStep when none is open or the write fails.
    // A file's record may carry written, the last-write time the run will give it (FILETIME ticks).
    bool Plan(JournalKind kind, const wchar_t* path, const wchar_t* name = nullptr, uint64_t size = 0,
              const std::string& sha256 = {}, uint64_t written = 0);
    size_t PlannedCount() const { return plannedCount_; }
    bool WriteStep();
    bool EndStep();
    // FlushFileBuffers: false, with its error, when the records written so far are not on the disk.
    bool Flush();
    // The journal's length when it was last flushed (or opened): what a power cut would leave of it.
    uint64_t FlushedLength() const { return flushedLength_; }
    // The journal file's last-write time (FILETIME ticks) before Open wrote anything to it; 0 for a
    // journal Open made.
    uint64_t EarlierWritten() const { return earlierWritten_; }

    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    void Close();

private:
    bool MakeRecord(JournalKind kind, const wchar_t* path, const wchar_t* name, uint64_t size, std::string sha256,
                    std::string& line, uint64_t written = 0) const;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string account_;
    std::string planned_;      // the lines of the step being planned
    size_t plannedCount_ = 0;
    size_t openStep_ = 0;      // the record count of the step written and not yet ended
    bool stepOpen_ = false;
    uint64_t length_ = 0, flushedLength_ = 0;
    uint64_t earlierWritten_ = 0;
};

// A registry value's digest as the journal records it: the SHA-256 of type (4 bytes, little-endian)
// and then data; "" when hashing is unavailable.
std::string RegistryValueSha256(DWORD type, const void* data, DWORD size);

// Replaces the journal in home (the uninstaller's home, which only administrators can change) with
// one of records: written whole into a new file beside it with the journal's own access list, which
// then takes the journal's name, so a failure leaves the old journal as it was. ERROR_SUCCESS, or
// why not.
DWORD RewriteJournal(const std::wstring& home, const std::vector<JournalRecord>& records);

// The journal in home (the uninstaller's home), read through a handle proven to be that file, with
// its last-write time (JournalContents::written): status
// Missing only when there is no file of that name; one that cannot be opened or read, for whatever
// reason, is NotAJournal.
JournalContents ReadJournalFile(const std::wstring& home);
