// The journal's line format, its reader and the removal planner.
#include "platform/Journal.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

// Turns records into checked text lines, reads them back and works out from them the ordered steps
// of a removal. FormatJournalRecord escapes the texts and appends a checksum; ReadJournal tests
// the header, then hands the complete lines after it to ReadRecordLine, which undoes the same
// format. PlanRemoval takes the result, tests the recorded paths and keys against the allowed
// places, and puts what passes into StepLists and what fails into plan.kept with a reason. A
// matching checksum shows only that a line is whole, so the planner judges its path anew. Nothing
// here touches the disk or the registry, and no state outlasts a call.
const char kHeaderWord[] = "GlowdexJournal ";
// Indexed by JournalKind's numeric value when writing and searched for that index when reading, so
// the order here must match the enum. Reordering either alone would make existing journals read
// back as other kinds.
const char kKindLetters[] = "LBDFRSKV";
// A tab and eight hex digits end every record line.
const size_t kChecksumLength = 9;

// Entry i is what eight single-bit steps make of byte i, so that Crc32 can take a whole byte per
// lookup. For i = 128, seven shifts give 1 and the eighth step gives 0xEDB88320, which is
// table[128].
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// CRC-32 as zlib and PNG compute it.
uint32_t Crc32(std::string_view bytes) {
    // Computed by the compiler: a table filled at run time would need a thread-safe guard, and with
    // it the C++ library's threading and exception support in the uninstaller.
    static constexpr std::array<uint32_t, 256> table = MakeCrcTable();
    // Starting from all ones makes leading zero bytes count; from zero they would leave c
    // unchanged. The inversion at the end belongs to the same standard form, and empty input gives
    // 0.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Goes from the top four bits down and keeps leading zeros, so 0x2A becomes "0000002a".
// ReadRecordLine relies on the fixed width to find the checksum from the line's end.
void AppendHex8(std::string& out, uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

// After this a text holds no raw tab or line feed, so the reader can split the file at "\n" and a
// line at tabs before it decodes anything. The backslash is doubled so that a folder "\temp" is
// not read back as a tab and "emp".
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}

// The strict inverse of AppendEscaped: a lone backslash at the end or an unknown letter after one
// refuses the text. On false, out holds the part decoded so far and must not be used.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r')
            return false; // always escaped by the writer
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the letter after the backslash; the loop's own increment then passes it, so
        // the second half of "\\\\" does not start a new escape.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        default: return false;
        }
    }
    return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
    // The lead byte gives the sequence's length and its first bits, and each following byte adds
    // six more. A stray continuation byte such as 0x80 matches no lead pattern and is refused.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the end. The subtraction cannot wrap, since i is
        // less than the size here.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. The bytes C0 80
        // decode to 0, which is below 0x80 for length 2, so this overlong zero is refused; ED A0
        // 80 gives 0xD800, a surrogate.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Takes just the form std::to_string writes: digits without sign, blanks or leading zeros, so "0"
// passes and "01" does not. size is left untouched on false.
bool ReadSize(std::string_view text, uint64_t& size) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a last digit 5 gives exactly UINT64_MAX and passes; with 6 the limit
        // drops to 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

// Expects the line without its "\n". The checksum is compared first, so fields are split only in a
// line that arrived whole. On false the record may be partly filled, and ReadJournal drops it.
bool ReadRecordLine(std::string_view line, JournalRecord& record) {
    if (line.size() < kChecksumLength + 1 || line[line.size() - kChecksumLength] != '\t')
        return false;
    std::string expected;
    // The tab before the checksum is covered too, as FormatJournalRecord computes it. In a line of
    // 20 bytes the tab is at index 11, the sum runs over bytes 0 to 11 and the digits are bytes 12
    // to 19.
    AppendHex8(expected, Crc32(line.substr(0, line.size() - kChecksumLength + 1)));
    if (line.substr(line.size() - kChecksumLength + 1) != expected)
        return false;

    std::string_view body = line.substr(0, line.size() - kChecksumLength);
    std::string_view fields[4];
    size_t count = 0;
    // Exactly four fields must come out: too few leave through the break and fail the count below,
    // and a tab after the fourth means a fifth. An empty name still counts as a field.
    while (count < 4) {
        size_t tab = body.find('\t');
        fields[count++] = body.substr(0, tab);
        if (tab == std::string_view::npos) {
            body = {};
            break;
        }
        body.remove_prefix(tab + 1);
        if (count == 4)
            return false; // a fifth field
    }
    if (count != 4 || fields[0].size() != 1)
        return false;
    // The length leaves out the array's closing zero, so a zero byte as the kind is not taken for
    // a ninth letter.
    const char* letter = std::char_traits<char>::find(kKindLetters, sizeof kKindLetters - 1, fields[0][0]);
    if (!letter)
        return false;
    record.kind = static_cast<JournalKind>(letter - kKindLetters);
    // UTF-8 is tested after decoding, on the texts that the rest of the program will use.
    return Unescape(fields[1], record.path) && Unescape(fields[2], record.name) && IsUtf8(record.path) &&
           IsUtf8(record.name) && !record.path.empty() && ReadSize(fields[3], record.size);
}

// Folds A to Z alone, whatever the locale, and leaves the bytes of other UTF-8 characters as they
// are. Paths that differ in the case of a non-ASCII letter therefore compare as different.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = FoldAscii(c);
    return out;
}

// Takes off one backslash at most. The length test keeps "C:\" whole, because "C:" alone means the
// drive's current folder; a doubled backslash stays and is refused by IsPlainDrivePath.
std::string_view WithoutTrailingSlash(std::string_view path) {
    if (path.size() > 3 && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

bool IsAncestorOrSame(std::string_view folder, std::string_view path) {
    return SameText(folder, path) || PathIsInside(path, folder);
}

// Something inside a folder or key has at least one backslash more than its parent, so this count
// is enough to sort children before parents. Paths must come without a trailing backslash.
size_t Depth(std::string_view path) {
    return static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
}

// HKCU\SOFTWARE\<at least one more name>, each name non-empty and free of control characters.
bool IsSoftwareKey(std::string_view key) {
    const std::string_view software = "SOFTWARE\\";
    if (key.size() <= software.size() || !SameText(key.substr(0, software.size()), software))
        return false;
    key.remove_prefix(software.size());
    size_t start = 0;
    // Runs one place past the end so that the last name is tested like the others: "SOFTWARE\A\"
    // fails on its empty last name.
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            if (i == start)
                return false;
            start = i + 1;
        } else if (static_cast<unsigned char>(key[i]) < 0x20 || key[i] == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsSettingsKey(std::string_view key) {
    return IsAncestorOrSame(kSettingsKey, key);
}

// Steps of one kind in first-seen order, each path (and value name) once.
class StepList {
public:
    // Duplicates are common, as several runs may record the same path. Paths are compared with
    // ASCII case folded and names byte for byte; the tab cannot occur in a path that passed the
    // planner's tests, so it separates the two clearly. False means the step was already there.
    bool Add(RemovalAction action, std::string_view path, std::string_view name = {}) {
        std::string key = Folded(path) + '\t' + std::string(name);
        if (!seen_.insert(key).second)
            return false;
        steps_.push_back({action, std::string(path), std::string(name)});
        return true;
    }
    // Finds steps that were added without a name, such as files; a registry value's step is found
    // only if its name is empty.
    bool Has(std::string_view path) const { return seen_.count(Folded(path) + '\t') != 0; }
    // A folder or key can then be dealt with after what lies inside it. The sort is stable, so
    // steps of equal depth stay in first-seen order.
    void DeepestFirst() {
        std::stable_sort(steps_.begin(), steps_.end(),
                         [](const RemovalStep& a, const RemovalStep& b) { return Depth(a.path) > Depth(b.path); });
    }
    void MoveInto(std::vector<RemovalStep>& out) {
        out.insert(out.end(), steps_.begin(), steps_.end());
    }

private:
    std::set<std::string> seen_;
    std::vector<RemovalStep> steps_;
};

} // namespace

std::string FormatJournalHeader() {
    return kHeaderWord + std::to_string(kJournalVersion) + "\n";
}

// The path must be non-empty and both texts valid UTF-8: this is not tested here, but
// ReadRecordLine refuses such a line. A file "C:\A" of 5 bytes starts as F, tab, C:\\A, tab, tab,
// 5, tab, the empty name lying between two tabs.
std::string FormatJournalRecord(const JournalRecord& record) {
    std::string line(1, kKindLetters[static_cast<int>(record.kind)]);
    line += '\t';
    AppendEscaped(line, record.path);
    line += '\t';
    AppendEscaped(line, record.name);
    line += '\t';
    line += std::to_string(record.size);
    line += '\t';
    AppendHex8(line, Crc32(line));
    line += '\n';
    return line;
}

JournalContents ReadJournal(std::string_view bytes) {
    JournalContents journal;
    if (bytes.empty()) {
        journal.status = JournalStatus::Empty;
        return journal;
    }
    // A header without "\n" is accepted: the whole input is then the header, start is set to the
    // end, and the journal is Ok without records.
    size_t end = bytes.find('\n');
    std::string_view header = bytes.substr(0, end);
    const std::string_view word = kHeaderWord;
    if (header.substr(0, word.size()) != word) {
        journal.status = JournalStatus::NotAJournal;
        return journal;
    }
    uint64_t version = 0;
    // A version that is no plain number, "01" or one followed by a CR among them, makes the file
    // no journal, while a readable other number such as 2 is reported as UnknownVersion.
    if (!ReadSize(header.substr(word.size()), version)) {
        journal.status = JournalStatus::NotAJournal;
        return journal;
    }
    if (version != static_cast<uint64_t>(kJournalVersion)) {
        journal.status = JournalStatus::UnknownVersion;
        return journal;
    }
    journal.status = JournalStatus::Ok;

    size_t lineNumber = 1;
    size_t start = end == std::string_view::npos ? bytes.size() : end + 1;
    while (start < bytes.size()) {
        ++lineNumber;
        end = bytes.find('\n', start);
        // A last line without "\n" is skipped even if its checksum would match, and is marked as
        // cut short rather than damaged.
        if (end == std::string_view::npos) {
            journal.skipped.push_back({lineNumber, true});
            break;
        }
        JournalRecord record{JournalKind::File, {}, {}, 0};
        if (ReadRecordLine(bytes.substr(start, end - start), record))
            journal.records.push_back(std::move(record));
        else
            journal.skipped.push_back({lineNumber, false});
        start = end + 1;
    }
    return journal;
}

int JournalLanguage(const JournalContents& journal, int fallback) {
    int language = fallback;
    // Goes through all records so that the latest run's choice wins; a Language record with
    // another text is passed over and does not reset the result.
    for (const JournalRecord& record : journal.records) {
        if (record.kind == JournalKind::Language && (record.path == "0" || record.path == "1"))
            language = record.path[0] - '0';
    }
    return language;
}

// Accepts a full path below a drive's root, with or without one trailing backslash. The root
// itself, network paths and relative paths fail, and so does "C:\A\..\B", since the planner
// compares paths as text and ".." would lead out of a folder that the text seems to lie in.
bool IsPlainDrivePath(std::string_view path) {
    path = WithoutTrailingSlash(path);
    if (path.size() < 4 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
        path[1] != ':' || path[2] != '\\')
        return false;
    std::string_view rest = path.substr(3);
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '\\') {
            unsigned char c = static_cast<unsigned char>(rest[i]);
            if (c < 0x20 || c == 0x7F || std::char_traits<char>::find("/:*?\"<>|", 8, rest[i]))
                return false;
            continue;
        }
        std::string_view name = rest.substr(start, i - start);
        // Windows drops a name's trailing dots and blanks, so "Windows." would name the Windows
        // folder while comparing unlike it.
        if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
            return false;
        start = i + 1;
    }
    return true;
}

// Strictly inside: a folder is not inside itself. The backslash test keeps "C:\App2\x" out of
// "C:\App", whose six characters it also begins with. Registry keys are compared the same way.
bool PathIsInside(std::string_view path, std::string_view folder) {
    path = WithoutTrailingSlash(path);
    folder = WithoutTrailingSlash(folder);
    return path.size() > folder.size() + 1 && path[folder.size()] == '\\' &&
           SameText(path.substr(0, folder.size()), folder);
}

RemovalPlan PlanRemoval(const JournalContents& journal, const RemovalPlaces& places, bool removeSettings) {
    RemovalPlan plan;
    // Without a readable journal the plan stays empty, and even removeSettings then adds no step.
    if (journal.status != JournalStatus::Ok)
        return plan;

    // The kind is part of the key, so one path recorded as a folder and as a file is listed twice,
    // while repeats within a kind keep the first record and reason.
    std::set<std::string> keptSeen;
    auto keep = [&](const JournalRecord& record, KeepReason reason) {
        std::string key = std::to_string(static_cast<int>(record.kind)) + '\t' + Folded(record.path) + '\t' + record.name;
        if (keptSeen.insert(key).second)
            plan.kept.push_back({record, reason});
    };

    // Collected in a pass of their own, because a file is judged against all base folders,
    // including one recorded after it.
    std::vector<std::string> bases;
    for (const JournalRecord& record : journal.records) {
        if (record.kind != JournalKind::BaseFolder)
            continue;
        if (IsPlainDrivePath(record.path))
            bases.emplace_back(WithoutTrailingSlash(record.path));
        else
            keep(record, KeepReason::NotAPath);
    }
    auto insideBase = [&](std::string_view path) {
        return std::any_of(bases.begin(), bases.end(), [&](const std::string& base) { return PathIsInside(path, base); });
    };
    // Matches these folders themselves, not what lies in them.
    auto isSystemFolder = [&](std::string_view path) {
        if (!places.windows.empty() && SameText(WithoutTrailingSlash(path), WithoutTrailingSlash(places.windows)))
            return true;
        return std::any_of(places.keepFolders.begin(), places.keepFolders.end(), [&](const std::string& folder) {
            return SameText(WithoutTrailingSlash(path), WithoutTrailingSlash(folder));
        });
    };
    // The shortcut must lie directly in one of the two folders, not in a subfolder, and have a
    // name before ".lnk". Callers test IsPlainDrivePath first, so a backslash is there to be
    // found.
    auto inShortcutFolder = [&](std::string_view path) {
        size_t slash = path.rfind('\\');
        std::string_view folder = path.substr(0, slash);
        std::string_view name = path.substr(slash + 1);
        if (name.size() <= 4 || !SameText(name.substr(name.size() - 4), ".lnk"))
            return false;
        for (const std::string* place : {&places.programs, &places.desktop}) {
            if (IsPlainDrivePath(*place) && SameText(folder, WithoutTrailingSlash(*place)))
                return true;
        }
        return false;
    };

    StepList shortcuts, files, values, keys, folders;
    // Held back until all File records are known. The pointers stay valid because journal is not
    // changed during the call.
    std::vector<const JournalRecord*> replaced;
    for (const JournalRecord& record : journal.records) {
        switch (record.kind) {
        case JournalKind::Language:
        case JournalKind::BaseFolder:
            break;
        case JournalKind::File:
        case JournalKind::ReplacedFile:
            if (!IsPlainDrivePath(record.path) || record.path.back() == '\\')
                keep(record, KeepReason::NotAPath);
            else if (!insideBase(record.path))
                keep(record, KeepReason::OutsidePlaces);
            else if (record.kind == JournalKind::File)
                files.Add(RemovalAction::RemoveFile, record.path);
            else
                replaced.push_back(&record);
            break;
        case JournalKind::Folder: {
            std::string_view folder = WithoutTrailingSlash(record.path);
            // Parents of a base count as well, since a run may have had to create them: with base
            // "C:\Games\App", the folders "C:\Games" and "C:\Games\App\data" pass, and "C:\Other"
            // is kept.
            bool nearBase = std::any_of(bases.begin(), bases.end(), [&](const std::string& base) {
                return IsAncestorOrSame(folder, base) || PathIsInside(folder, base);
            });
            if (!IsPlainDrivePath(record.path))
                keep(record, KeepReason::NotAPath);
            else if (isSystemFolder(folder))
                keep(record, KeepReason::SystemFolder);
            else if (!nearBase)
                keep(record, KeepReason::OutsidePlaces);
            else
                folders.Add(RemovalAction::RemoveFolder, folder);
            break;
        }
        case JournalKind::Shortcut:
            if (!IsPlainDrivePath(record.path) || record.path.back() == '\\')
                keep(record, KeepReason::NotAPath);
            else if (!inShortcutFolder(record.path))
                keep(record, KeepReason::OutsidePlaces);
            else
                shortcuts.Add(RemovalAction::DeleteShortcut, record.path);
            break;
        case JournalKind::RegistryKey:
        case JournalKind::RegistryValue:
            if (!IsSoftwareKey(record.path))
                keep(record, KeepReason::NotUnderSoftware);
            else if (IsSettingsKey(record.path) && !removeSettings)
                keep(record, KeepReason::Settings);
            else if (IsSettingsKey(record.path))
                break; // the whole settings key goes below
            else if (record.kind == JournalKind::RegistryKey)
                keys.Add(RemovalAction::DeleteRegistryKey, record.path);
            else
                values.Add(RemovalAction::DeleteRegistryValue, record.path, record.name);
            break;
        }
    }
    // A file some run wrote new is ours, whatever a later run recorded for it.
    for (const JournalRecord* record : replaced) {
        if (!files.Has(record->path))
            keep(*record, KeepReason::ReplacedFile);
    }

    // Contents go before their containers: files before folders, values before keys, and the
    // settings key before the other keys, one of which may be its parent.
    shortcuts.MoveInto(plan.steps);
    files.MoveInto(plan.steps);
    values.MoveInto(plan.steps);
    // Added on request alone, whether or not the journal recorded the settings key.
    if (removeSettings)
        plan.steps.push_back({RemovalAction::DeleteSettingsKey, kSettingsKey, {}});
    keys.DeepestFirst();
    keys.MoveInto(plan.steps);
    folders.DeepestFirst();
    folders.MoveInto(plan.steps);
    return plan;
}
