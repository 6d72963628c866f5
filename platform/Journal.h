// The installation journal: what the installer's runs made, one self-checking line per record.
// Pure text work, read by the installer and the uninstaller alike; the file side is
// JournalFile_win.cpp, the plan of a removal the uninstaller's (uninstall/RemovalPlan.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

const int kJournalVersion = 1;

// Record kinds, written as the letters L B D F R S K V.
enum class JournalKind { Language, BaseFolder, Folder, File, ReplacedFile, Shortcut, RegistryKey, RegistryValue };

// All texts are UTF-8. Language: path "0" (Russian) or "1" (English). BaseFolder: a folder a run
// wrote into. Folder, File, RegistryKey, RegistryValue: what a run created (File with its size).
// ReplacedFile: a file a run overwrote, with the new size. Shortcut: a .lnk a run saved.
// RegistryKey and RegistryValue: path is the HKCU subkey, name the value's name ("" is the default).
struct JournalRecord {
    JournalKind kind;
    std::string path;
    std::string name;
    uint64_t size = 0;
};

// "GlowdexJournal 1\n".
std::string FormatJournalHeader();
// One complete line: kind letter, path, name and size separated by tabs, then a tab and the CRC-32
// of every byte before it as 8 lowercase hex digits, then "\n". Backslash, tab, CR and LF inside
// a text are written as "\\", "\t", "\r" and "\n".
std::string FormatJournalRecord(const JournalRecord& record);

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
    std::vector<JournalRecord> records; // in file order
    std::vector<SkippedLine> skipped;
    size_t SkippedCount() const { return skipped.size(); }
};

// Reads a whole journal. Each record line proves itself by its checksum, so a damaged or cut-short
// line is skipped and the lines around it still count. Records come only with status Ok.
JournalContents ReadJournal(std::string_view bytes);

// The language of the last Language record; fallback when there is none.
int JournalLanguage(const JournalContents& journal, int fallback);
