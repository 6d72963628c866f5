// The installation journal: what the installer's runs made, one self-checking line per record, and
// the plan that removes what the journal proves is ours. Pure text work; the file side is
// JournalFile_win.cpp, the removal itself the uninstaller's.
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

// The folders, resolved on the machine that removes, that a record must lie in or must never be
// removed. Paths without a trailing backslash.
struct RemovalPlaces {
    std::string programs; // the Start menu's Programs folder
    std::string desktop;
    std::string windows;                   // never removed as a Folder
    std::vector<std::string> keepFolders;  // other system folders never removed as a Folder
};

enum class RemovalAction {
    DeleteShortcut,
    RemoveFile, // not DeleteFile, which <windows.h> defines as a macro
    DeleteRegistryValue,
    DeleteSettingsKey,   // HKCU\SOFTWARE\Nimbrel with everything below it
    DeleteRegistryKey,   // only when it has no values and no subkeys at removal time
    RemoveFolder,        // only when it is empty at removal time
};

enum class KeepReason {
    NotAPath,         // not a full drive path, or a text that a path cannot hold
    OutsidePlaces,    // not inside a base folder the journal names (or not a shortcut folder)
    NotUnderSoftware, // a registry record outside HKCU\SOFTWARE
    Settings,         // the user's settings under HKCU\SOFTWARE\Nimbrel, kept as asked
    ReplacedFile,     // a file that was there before any of our runs
    SystemFolder,     // a drive root, the Windows folder or another system folder
};

struct RemovalStep {
    RemovalAction action;
    std::string path;
    std::string name; // a value's name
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
// inside the places a run writes; several runs' records of one path merge into one step.
RemovalPlan PlanRemoval(const JournalContents& journal, const RemovalPlaces& places, bool removeSettings);

// The path rules the planner applies, for callers that check a single path.
// A full drive path "X:\a\b" with at least one component: no empty, "." or ".." component, no "/",
// control character or character a Windows name cannot hold. One trailing backslash is allowed.
bool IsPlainDrivePath(std::string_view path);
// True when path lies strictly inside folder, comparing ASCII letters without case.
bool PathIsInside(std::string_view path, std::string_view folder);
