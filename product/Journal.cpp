// The journal's line format and its reader.
#include "product/Journal.h"

#include <algorithm>

namespace {

const char kHeaderWord[] = "GlowdexJournal ";
// The record kinds' letters in the order of JournalKind, then a step's start and end.
const char kKindLetters[] = "LBDFRSKVPE";
// Indexes of P and E in kKindLetters. A smaller index is cast straight to JournalKind and back, so
// the letters and the enum must keep the same order.
const int kStepStart = 8, kStepEnd = 9;
// A tab and eight hex digits end every record line.
const size_t kChecksumLength = 9;

// CRC-32 as zlib and PNG compute it, a bit at a time: a journal line is a few hundred bytes, and
// a table would be a kilobyte of both programs.
uint32_t Crc32(std::string_view bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied or left out without a branch.
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

void AppendHex8(std::string& out, uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    // Highest four bits first with leading zeros kept: 0x1F gives 0000001f, so the field has a
    // fixed width the reader can cut off from the line's end.
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

// Once escaped, a text holds no raw tab or line feed, so the reader can split lines and fields
// before it unescapes anything.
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

// The inverse of AppendEscaped. A backslash at the very end or before an unknown letter fails, and
// out may then hold part of the text.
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
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused without reading past it.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to
        // 0, which is below 0x80, and is refused as overlong.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Accepts just the spelling std::to_string produces: no sign, blank or leading zero, so "0" passes
// and "007" fails. Twenty digits are the length of UINT64_MAX. On failure size keeps its old
// value.
bool ReadSize(std::string_view text, uint64_t& size) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap. After 1844674407370955161 a digit
        // 5 still fits and gives UINT64_MAX; with a digit 6 the limit drops to 1844674407370955160
        // and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

bool IsSha256Text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "S-" and then digits and dashes: the string form of a SID, all the account field may hold.
bool IsSidText(std::string_view text) {
    return text.size() > 2 && text.size() <= 200 && text.substr(0, 2) == "S-" &&
           std::all_of(text.begin() + 2, text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// A line of version 1 has four fields, one of later versions six; a later journal holds both, its
// own lines and those of the runs before its header was raised. letter: the index of the line's kind
// in kKindLetters, step lines included.
bool ReadRecordLine(std::string_view line, int version, JournalRecord& record, int& letter) {
    // The tab must stand exactly nine bytes from the end, and at least one byte must come before
    // it, which keeps the subtractions below from wrapping.
    if (line.size() < kChecksumLength + 1 || line[line.size() - kChecksumLength] != '\t')
        return false;
    std::string expected;
    // The sum covers the line up to and including the tab before the checksum, the same bytes
    // FormatLine has written when it computes it.
    AppendHex8(expected, Crc32(line.substr(0, line.size() - kChecksumLength + 1)));
    if (line.substr(line.size() - kChecksumLength + 1) != expected)
        return false;

    const size_t kMostFields = 6;
    std::string_view body = line.substr(0, line.size() - kChecksumLength);
    std::string_view fields[kMostFields];
    size_t count = 0;
    // Tabs inside a text are still escaped here, so each raw tab separates two fields. An empty
    // rest still counts as a field, which is how an empty account at the end makes six.
    for (;;) {
        if (count == kMostFields)
            return false; // one field too many
        size_t tab = body.find('\t');
        fields[count++] = body.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        body.remove_prefix(tab + 1);
    }
    if (!(count == 4 || (count == kMostFields && version >= 2)) || fields[0].size() != 1)
        return false;
    // The length leaves out the array's terminating null, so a null byte in the kind field is not
    // taken for a letter.
    const char* found = std::char_traits<char>::find(kKindLetters, sizeof kKindLetters - 1, fields[0][0]);
    if (!found)
        return false;
    letter = static_cast<int>(found - kKindLetters);
    if (letter >= kStepStart && (version < 3 || count != kMostFields))
        return false;
    // Step lines have no JournalKind, so Language merely fills the place; the caller tells them
    // apart by letter.
    record.kind = letter < kStepStart ? static_cast<JournalKind>(letter) : JournalKind::Language;
    if (count == kMostFields) {
        if ((!fields[4].empty() && !IsSha256Text(fields[4])) || (!fields[5].empty() && !IsSidText(fields[5])))
            return false;
        record.sha256 = std::string(fields[4]);
        record.account = std::string(fields[5]);
    }
    if (!Unescape(fields[1], record.path) || !Unescape(fields[2], record.name) || !IsUtf8(record.path) ||
        !IsUtf8(record.name) || record.path.empty() || !ReadSize(fields[3], record.size))
        return false;
    // A file record's name is the time the run gave the file; any other text there (no writer
    // ever put one) stays a name, and the time unknown.
    const bool fileRecord =
        letter == static_cast<int>(JournalKind::File) || letter == static_cast<int>(JournalKind::ReplacedFile);
    // ReadSize stores the time in record.written as a side effect. A name of "0" parses but means
    // no time, so it stays a name and written stays 0.
    if (fileRecord && !record.name.empty() && ReadSize(record.name, record.written) && record.written != 0)
        record.name.clear();
    else
        record.written = 0;
    return true;
}

// Writes six fields whatever version the record came from. sha256 and account go in unescaped, so
// they must hold no tab or line break; the reader accepts just hex digits and SID text there.
std::string FormatLine(char letter, const JournalRecord& record) {
    std::string line(1, letter);
    line += '\t';
    AppendEscaped(line, record.path);
    line += '\t';
    // A known time takes the place of the name, and the reader turns it back into written. A name
    // set on such a record as well is not written.
    const bool fileRecord = record.kind == JournalKind::File || record.kind == JournalKind::ReplacedFile;
    if (fileRecord && record.written != 0)
        line += std::to_string(record.written);
    else
        AppendEscaped(line, record.name);
    line += '\t';
    line += std::to_string(record.size);
    line += '\t';
    line += record.sha256;
    line += '\t';
    line += record.account;
    line += '\t';
    // The checksum is computed before AppendHex8 adds to the line, so it does not cover its own
    // digits.
    AppendHex8(line, Crc32(line));
    line += '\n';
    return line;
}

} // namespace

std::string FormatJournalHeader() {
    return kHeaderWord + std::to_string(kJournalVersion) + "\n";
}

std::string FormatJournalRecord(const JournalRecord& record) {
    return FormatLine(kKindLetters[static_cast<int>(record.kind)], record);
}

// The count travels in the path field: for 3 the line is P, 3, an empty name, size 0, two empty
// fields and the checksum.
std::string FormatStepStart(size_t count) {
    return FormatLine(kKindLetters[kStepStart], {JournalKind::Language, std::to_string(count)});
}

std::string FormatStepEnd(size_t count) {
    return FormatLine(kKindLetters[kStepEnd], {JournalKind::Language, std::to_string(count)});
}

std::string FormatJournal(const std::vector<JournalRecord>& records) {
    std::string bytes = FormatJournalHeader();
    for (size_t i = 0; i < records.size();) {
        if (!records[i].unfinished) {
            bytes += FormatJournalRecord(records[i++]);
            continue;
        }
        // Neighbouring unfinished steps merge into one block here. Neither has an end line, so
        // their records read back as unfinished all the same.
        size_t end = i;
        while (end < records.size() && records[end].unfinished)
            ++end;
        bytes += FormatStepStart(end - i);
        for (; i < end; ++i)
            bytes += FormatJournalRecord(records[i]);
    }
    return bytes;
}

std::string FormatSha256(const uint8_t digest[32]) {
    std::string text;
    // Four bytes at a time, the first one highest, so the text follows the digest's byte order: 01
    // 02 03 04 gives 01020304.
    for (int i = 0; i < 32; i += 4)
        AppendHex8(text, (uint32_t(digest[i]) << 24) | (uint32_t(digest[i + 1]) << 16) |
                             (uint32_t(digest[i + 2]) << 8) | digest[i + 3]);
    return text;
}

JournalContents ReadJournal(std::string_view bytes) {
    JournalContents journal;
    if (bytes.empty()) {
        journal.status = JournalStatus::Empty;
        return journal;
    }
    // Without a line feed the whole input is the header and the loop below has nothing to read, so
    // a bare valid header gives status Ok and no records.
    size_t end = bytes.find('\n');
    std::string_view header = bytes.substr(0, end);
    const std::string_view word = kHeaderWord;
    if (header.substr(0, word.size()) != word) {
        journal.status = JournalStatus::NotAJournal;
        return journal;
    }
    uint64_t version = 0;
    // The rest of the line must be the number alone: "03", or a 3 followed by a carriage return,
    // makes the file NotAJournal, not UnknownVersion.
    if (!ReadSize(header.substr(word.size()), version)) {
        journal.status = JournalStatus::NotAJournal;
        return journal;
    }
    if (version < 1 || version > static_cast<uint64_t>(kJournalVersion)) {
        journal.status = JournalStatus::UnknownVersion;
        return journal;
    }
    journal.status = JournalStatus::Ok;
    journal.version = static_cast<int>(version);

    // The step open now: how many of its lines are still to come, its count, and where its records
    // begin. Its records stay unfinished unless its end line follows them.
    size_t stepLeft = 0, stepCount = 0, stepFirst = 0;
    bool awaitingEnd = false;
    size_t lineNumber = 1;
    size_t start = end == std::string_view::npos ? bytes.size() : end + 1;
    // Each line passes three stages in order: it may end the step that has just used up its lines,
    // else it may be one of the lines an open step still expects, else it stands on its own. A
    // start line for 2 sets stepLeft to 2; two lines later it is 0 and awaitingEnd is set for the
    // one line after them.
    while (start < bytes.size()) {
        ++lineNumber;
        end = bytes.find('\n', start);
        // The writer ends each line with a line feed, so a last line without one is taken as torn
        // and its checksum is not tried. If it belonged to a step, that step's records stay
        // unfinished.
        if (end == std::string_view::npos) {
            journal.skipped.push_back({lineNumber, true});
            break;
        }
        JournalRecord record{JournalKind::File, {}, {}, 0};
        int letter = -1;
        const bool read = ReadRecordLine(bytes.substr(start, end - start), journal.version, record, letter);
        start = end + 1;
        uint64_t count = 0;
        // read comes first because a failed parse can leave letter and path half set. A step line
        // whose path is not a number is no step line and ends up among the skipped.
        const bool stepLine = read && letter >= kStepStart && ReadSize(record.path, count);
        // The end line counts only directly after the block and with the same count. A different
        // line gives up the wait, leaves the records unfinished and is then handled below like any
        // other.
        if (awaitingEnd) {
            awaitingEnd = false;
            if (stepLine && letter == kStepEnd && count == stepCount) {
                // Nothing but this step's records has been added since stepFirst, so the loop
                // reaches no other step. A damaged line of the step is missing here, yet the
                // others still become finished.
                for (size_t i = stepFirst; i < journal.records.size(); ++i)
                    journal.records[i].unfinished = false;
                continue;
            }
        }
        if (stepLeft > 0) {
            // Counted down even for a damaged line, or the step would take in the line after its
            // block and miss its end. A step line found inside a block is skipped the same way.
            --stepLeft;
            awaitingEnd = stepLeft == 0;
            if (read && letter < kStepStart) {
                record.unfinished = true;
                journal.records.push_back(std::move(record));
            } else {
                journal.skipped.push_back({lineNumber, false});
            }
            continue;
        }
        // A step of more lines than the file has bytes cannot be real, and the limit also makes
        // the cast to size_t lossless. A count of 0 expects its end line at once.
        if (stepLine && letter == kStepStart && count <= bytes.size()) {
            stepLeft = stepCount = static_cast<size_t>(count);
            stepFirst = journal.records.size();
            awaitingEnd = stepLeft == 0;
        } else if (read && letter < kStepStart) {
            journal.records.push_back(std::move(record));
        } else {
            // Damaged lines land here, and so do end lines that match no step just completed.
            journal.skipped.push_back({lineNumber, false});
        }
    }
    return journal;
}

StampSays JudgeStamp(const JournalRecord& record, const FileStamp& now, uint64_t journalWritten) {
    if (now.size != record.size)
        return StampSays::Changed;
    // A recorded time of 0 is unknown, so it must not match a file time that is also 0; the digest
    // then decides.
    if (!record.sha256.empty())
        return record.written != 0 && now.written == record.written ? StampSays::Same : StampSays::Hash;
    // Strictly later: a file written in the same tick as the journal still counts as the run's
    // own.
    return journalWritten != 0 && now.written > journalWritten ? StampSays::Changed : StampSays::Same;
}

// The loop runs to the end so that a later record overrides an earlier one. A Language record with
// another path leaves the choice as it was, and an unfinished one counts like the rest.
int JournalLanguage(const JournalContents& journal, int fallback) {
    int language = fallback;
    for (const JournalRecord& record : journal.records) {
        if (record.kind == JournalKind::Language && (record.path == "0" || record.path == "1"))
            language = record.path[0] - '0';
    }
    return language;
}
