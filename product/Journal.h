// The installation journal: what the installer's runs made, one self-checking line per record.
// Pure text work, read by the installer and the uninstaller alike; the file side is
// JournalFile_win.cpp, the plan of a removal the uninstaller's (uninstall/RemovalPlan.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The format a journal is written in. Version 2 added each written file's SHA-256 and the account
// of the records that belong to one user; version 3 writes a step's records before its acts, in a
// block whose end is recorded once every act of it is done. Journals of versions 1 and 2 are still
// read (and, opened by a run, have their header raised: their lines keep their meaning in 3).
//
//   GlowdexJournal 3\n                                                (the header)
//   <kind>\t<path>\t<name>\t<size>\t<sha256>\t<account>\t<crc>\n    (one line per record)
//
// kind is a letter (below); path and name are UTF-8 with backslash, tab, CR and LF written as
// "\\", "\t", "\r" and "\n"; size is decimal; sha256 is 64 lowercase hex digits: a file's
// SHA-256, or for a registry value the SHA-256 of its type (4 bytes, little-endian) followed by its
// data as the registry holds it, else empty; account is the string form of the installing account's
// SID ("S-1-5-21-...") on shortcut and HKCU records, else empty; crc is the CRC-32 of every byte of
// the line before it, as 8 lowercase hex digits. A version 1 line has only the first four fields
// before its crc, and is read with sha256 and account empty. On a file record (F or R) of version 3
// name holds, in decimal, the last-write time the run gave the file (FILETIME ticks), or nothing
// where none was given: a field file records never used, so journals that hold it stay readable by
// every reader of version 3.
//
// A step of a run is written as a line of kind P whose path is the decimal count n of the record
// lines that follow it, appended and flushed together before the step's first act; once its last
// act is done, a line of kind E with the same path follows them. A step whose E line is missing was
// cut short: each of its records may or may not have been carried out. Records outside any step
// (all of versions 1 and 2) were written after their acts.
const int kJournalVersion = 3;

// Record kinds, written as the letters L B D F R S K V.
enum class JournalKind { Language, BaseFolder, Folder, File, ReplacedFile, Shortcut, RegistryKey, RegistryValue };

// All texts are UTF-8. Language: path "0" (Russian) or "1" (English). BaseFolder: a folder a run
// wrote into. Folder, File, RegistryKey, RegistryValue: what a run created (File with its size).
// ReplacedFile: a file a run overwrote, with the new size. Shortcut: a .lnk a run saved.
// RegistryKey and RegistryValue: path is the HKCU subkey, name the value's name ("" is the default).
struct JournalRecord {
    JournalRecord(JournalKind kind, std::string path, std::string name = {}, uint64_t size = 0, std::string sha256 = {},
                  std::string account = {})
        : kind(kind), path(std::move(path)), name(std::move(name)), size(size), sha256(std::move(sha256)),
          account(std::move(account)) {}
    JournalKind kind;
    std::string path;
    std::string name;
    uint64_t size = 0;
    std::string sha256;  // File and ReplacedFile: what the run wrote, 64 lowercase hex digits; "" unknown
    std::string account; // Shortcut, RegistryKey, RegistryValue: whose folders and HKCU; "" unknown
    // File and ReplacedFile: the last-write time the run gave the file (FILETIME ticks); 0 unknown.
    uint64_t written = 0;
    // Planned by a step whose end was never recorded: the act may or may not have happened.
    bool unfinished = false;
};

// "GlowdexJournal 3\n".
std::string FormatJournalHeader();
// One complete line of the current version, as above.
std::string FormatJournalRecord(const JournalRecord& record);
// The lines that open a step of count records, and that end it.
std::string FormatStepStart(size_t count);
std::string FormatStepEnd(size_t count);
// A whole journal of records, header first: each run of unfinished records in a step that is
// never ended, so that it reads back as it was.
std::string FormatJournal(const std::vector<JournalRecord>& records);
// A digest as the journal writes it: 64 lowercase hex digits.
std::string FormatSha256(const uint8_t digest[32]);

enum class JournalStatus {
    Ok,
    Missing,        // no journal file at all (set by the caller; the reader never sees one)
    Empty,          // a file without a single byte
    UnknownVersion, // a journal header of another version: nothing in it can be read
    NotAJournal,    // anything else
};

struct SkippedLine {
    size_t line;   // 1-based line number in the file, the header being line 1
    bool cutShort; // the last line, without its "\n"; else a damaged line
};

struct JournalContents {
    JournalStatus status = JournalStatus::Missing;
    uint64_t written = 0;               // the journal file's own last-write time (FILETIME ticks) when read; 0 unknown
    int version = 0;                    // the header's, with status Ok
    std::vector<JournalRecord> records; // in file order
    std::vector<SkippedLine> skipped;
    size_t SkippedCount() const { return skipped.size(); }
};

// Reads a whole journal. Each record line proves itself by its checksum, so a damaged or cut-short
// line is skipped and the lines around it still count. Records come only with status Ok; the step
// lines are not records, they mark the records of an unfinished step.
JournalContents ReadJournal(std::string_view bytes);

// What a file's size and last-write time say of it against the record of the run that wrote it,
// so that a file need not be read whole to be judged. It is a judgement of accidents (a user's
// edit, a half-done copy), not of attacks: the handle walk guards against a standard user.
//   other size than recorded                               Changed
//   a digest recorded, and the recorded time               Same (not hashed)
//   a digest recorded, another time or none recorded       Hash: only the digest can tell
//   no digest (version 1): written after journalWritten    Changed
//   no digest, not written after journalWritten (or 0)     Same
// journalWritten is the journal's last write before the judging run touched it: a run of version 1
// recorded each file after writing it, so a file written later than its journal was changed since.
struct FileStamp {
    uint64_t size = 0;
    uint64_t written = 0; // last-write time, FILETIME ticks; 0 unknown
};
enum class StampSays { Same, Changed, Hash };
StampSays JudgeStamp(const JournalRecord& record, const FileStamp& now, uint64_t journalWritten);

// The language of the last Language record; fallback when there is none.
int JournalLanguage(const JournalContents& journal, int fallback);
