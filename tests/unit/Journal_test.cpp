// The journal's lines as written and read back, and damaged journals.
#include "product/Journal.h"

#include <gtest/gtest.h>

#include "tests/unit/JournalBytes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using K = JournalKind;

const char kDigest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const char kAccount[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

const char kBase[] = "C:\\Program Files\\Glowdex";

TEST(JournalFormatTest, HeaderAndLineBytes) {
    EXPECT_EQ(FormatJournalHeader(), "GlowdexJournal 3\n");
    // The checksum is zlib's CRC-32 of "F\tC:\\\\a\\\\b.dll\t\t12\t\t\t".
    EXPECT_EQ(FormatJournalRecord({K::File, "C:\\a\\b.dll", "", 12}), "F\tC:\\\\a\\\\b.dll\t\t12\t\t\tc7825646\n");
    const std::string withBoth = FormatJournalRecord({K::File, "C:\\a", "", 1, kDigest, kAccount});
    EXPECT_EQ(withBoth.substr(0, withBoth.size() - 10), std::string("F\tC:\\\\a\t\t1\t") + kDigest + "\t" + kAccount);
    const uint8_t digest[32] = {0x9f, 0x86, 0xd0, 0x81, 0x88, 0x4c, 0x7d, 0x65, 0x9a, 0x2f, 0xea,
                                0xa0, 0xc5, 0x5a, 0xd0, 0x15, 0xa3, 0xbf, 0x4f, 0x1b, 0x2b, 0x0b,
                                0x82, 0x2c, 0xd1, 0x5d, 0x6c, 0x15, 0xb0, 0xf0, 0x0a, 0x08};
    EXPECT_EQ(FormatSha256(digest), kDigest);
}

// Journals written before digests and accounts: read as they are, the fields they lack left empty.
TEST(JournalFormatTest, Version1IsStillRead) {
    // Bytes as the version 1 writer left them.
    const std::string line = "F\tC:\\\\a\\\\b.dll\t\t12\t9e373fd1\n";
    JournalContents read = ReadJournal("GlowdexJournal 1\n" + line);
    ASSERT_EQ(read.status, JournalStatus::Ok);
    EXPECT_EQ(read.version, 1);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_TRUE(read.records[0] == JournalRecord(K::File, "C:\\a\\b.dll", "", 12));

    // A version 1 journal whose header a later run raised holds lines of both shapes.
    read = ReadJournal(FormatJournalHeader() + line + FormatJournalRecord({K::File, "C:\\a\\b.dll", "", 12, kDigest}));
    ASSERT_EQ(read.status, JournalStatus::Ok);
    EXPECT_EQ(read.version, 3);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].sha256, "");
    EXPECT_EQ(read.records[1].sha256, kDigest);

    // Only version 2 knows the longer lines.
    read = ReadJournal("GlowdexJournal 1\n" + FormatJournalRecord({K::File, "C:\\a\\b.dll", "", 12}));
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(read.SkippedCount(), 1u);
}

TEST(JournalFormatTest, EveryKindRoundTripsWithEscapesAndUtf8) {
    const std::vector<JournalRecord> records = {
        {K::Language, "1", "", 0},
        {K::BaseFolder, "C:\\Program Files\\Glowdex", "", 0},
        {K::Folder, "C:\\Program Files\\Glowdex\\Skins", "", 0},
        {K::File, "C:\\Program Files\\Glowdex\\Скины\\тема.xml", "", 1234567890123ull, kDigest},
        Stamped({K::File, "C:\\Program Files\\Glowdex\\Glowdex.exe", "", 12, kDigest}, 134100000000000000ull),
        Stamped({K::ReplacedFile, "C:\\Program Files\\Glowdex\\remotes.ini", "", 7, kDigest}, 1),
        {K::ReplacedFile, "C:\\windows\\glowdex.dll", "", 0, kDigest},
        {K::Shortcut, "C:\\users\\u\\Desktop\\Glowdex.lnk", "", 0, "", kAccount},
        {K::RegistryKey, "SOFTWARE\\Nimbrel\\Data", "", 0, "", kAccount},
        {K::RegistryValue, "SOFTWARE\\Nimbrel", "odd\tname\r\nwith \\ and \\t", 0},
        {K::RegistryValue, "SOFTWARE\\Nimbrel", "", 0}, // the key's default value
    };
    std::string bytes = Journal(records);
    JournalContents read = ReadJournal(bytes);
    ASSERT_EQ(read.status, JournalStatus::Ok);
    EXPECT_EQ(read.SkippedCount(), 0u);
    ASSERT_EQ(read.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(read.records[i] == records[i]) << read.records[i].path << " [" << read.records[i].name << "]";
    }
    // One line per record: the escapes keep every line end out of the fields.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(records.size() + 1));
}

TEST(JournalReadTest, StatusOfWholeFiles) {
    const struct {
        const char* bytes;
        JournalStatus status;
    } cases[] = {
        {"", JournalStatus::Empty},
        {"GlowdexJournal 1\n", JournalStatus::Ok},
        {"GlowdexJournal 2\n", JournalStatus::Ok},
        {"GlowdexJournal 3\n", JournalStatus::Ok},
        {"GlowdexJournal 3", JournalStatus::Ok}, // the header alone, its line end not yet written
        {"GlowdexJournal 4\nF\tC:\\x\t\t1\t\t\t00000000\n", JournalStatus::UnknownVersion},
        {"GlowdexJournal 0\n", JournalStatus::UnknownVersion},
        {"GlowdexJournal 17\n", JournalStatus::UnknownVersion},
        {"GlowdexJournal\n", JournalStatus::NotAJournal},
        {"GlowdexJournal x\n", JournalStatus::NotAJournal},
        {"GlowdexJournal 01\n", JournalStatus::NotAJournal},
        {"\xEF\xBB\xBFGlowdexJournal 2\n", JournalStatus::NotAJournal},
        {"MZ\x90\x00\x03", JournalStatus::NotAJournal},
        {"<?xml version=\"1.0\"?>\r\n", JournalStatus::NotAJournal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        JournalContents read = ReadJournal(c.bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_TRUE(read.records.empty());
    }
}

TEST(JournalReadTest, CutShortLastLineIsSkippedAndNamed) {
    std::string bytes = Journal({{K::BaseFolder, kBase, "", 0}, {K::File, "C:\\Program Files\\Glowdex\\a.exe", "", 5}});
    bytes.pop_back(); // the line end of the last record
    JournalContents read = ReadJournal(bytes);
    ASSERT_EQ(read.status, JournalStatus::Ok);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].kind, K::BaseFolder);
    ASSERT_EQ(read.SkippedCount(), 1u);
    EXPECT_EQ(read.skipped[0].line, 3u);
    EXPECT_TRUE(read.skipped[0].cutShort);
}

TEST(JournalReadTest, DamagedMiddleLinesAreSkippedAndTheRestKept) {
    const std::string header = FormatJournalHeader();
    const std::string first = FormatJournalRecord({K::BaseFolder, kBase, "", 0});
    const std::string last = FormatJournalRecord({K::File, "C:\\Program Files\\Glowdex\\a.exe", "", 5});
    std::string changed = FormatJournalRecord({K::File, "C:\\Program Files\\Glowdex\\b.exe", "", 7});
    changed[5] = 'X';
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a changed byte", changed},
        {"an empty line", "\n"},
        {"a line cut and continued by the next run", first.substr(0, 10) + "\n"},
        {"an unknown kind", "Z" + FormatJournalRecord({K::File, "x", "", 0}).substr(1)},
        {"no checksum", "F\tC:\\\\x\t\t1\n"},
        {"an upper-case checksum", "F\tC:\\\\a\\\\b.dll\t\t12\t9E373FD1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalContents read = ReadJournal(header + first + c.line + last);
        ASSERT_EQ(read.status, JournalStatus::Ok);
        ASSERT_EQ(read.records.size(), 2u);
        EXPECT_EQ(read.records[0].kind, K::BaseFolder);
        EXPECT_EQ(read.records[1].path, "C:\\Program Files\\Glowdex\\a.exe");
        ASSERT_EQ(read.SkippedCount(), 1u);
        EXPECT_EQ(read.skipped[0].line, 3u);
        EXPECT_FALSE(read.skipped[0].cutShort);
    }
}

// Lines whose checksum is right but whose fields cannot be read: what a writer of another program,
// or one with a fault, could leave.
TEST(JournalReadTest, WellSummedLinesWithUnreadableFieldsAreDamaged) {
    auto summed = [](std::string body) {
        // CRC-32 computed bit by bit, apart from the writer's table.
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : body) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        c ^= 0xFFFFFFFFu;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", c);
        return body + hex + "\n";
    };
    // The helper agrees with the writer.
    ASSERT_EQ(summed("F\tC:\\\\a\\\\b.dll\t\t12\t\t\t"), FormatJournalRecord({K::File, "C:\\a\\b.dll", "", 12}));
    const std::string digest = kDigest, account = kAccount;
    const std::string upperDigest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    const std::string bodies[] = {
        "F\tC:\\q\t\t1\t",                               // a backslash that escapes nothing known
        "F\tC:\\\\q\\\t\t1\t",                           // a backslash at a field's end
        "F\tC:\\\\q\t\t\t",                              // no size
        "F\tC:\\\\q\t\t-1\t",                            // a signed size
        "F\tC:\\\\q\t\t18446744073709551616\t",          // a size past 64 bits
        "F\tC:\\\\q\t\t1\textra\t",                      // a fifth field
        "F\t\t\t1\t",                                    // no path
        "FF\tC:\\\\q\t\t1\t",                            // a kind of two letters
        "F\tC:\\\\\xC0\xAF\t\t1\t",                      // an overlong UTF-8 form
        "F\tC:\\\\\xED\xA0\x80\t\t1\t",                  // a UTF-16 surrogate in UTF-8
        "F\tC:\\\\q\r\t\t1\t",                           // a raw CR, which the writer always escapes
        "F\tC:\\\\q\t\t1\t\t\t\t",                       // seven fields
        "F\tC:\\\\q\t\t1\t" + digest.substr(1) + "\t\t", // a digest one digit short
        "F\tC:\\\\q\t\t1\t" + upperDigest + "\t\t",      // a digest in upper case
        "F\tC:\\\\q\t\t1\t" + digest + "x\t\t",          // a digest one character too long
        "S\tC:\\\\q.lnk\t\t0\t\tS-1-5-x\t",              // an account that is not a SID's text
        "S\tC:\\\\q.lnk\t\t0\t\t" + account + "\tx\t",   // seven fields after an account
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        JournalContents read = ReadJournal(FormatJournalHeader() + summed(body));
        EXPECT_TRUE(read.records.empty());
        EXPECT_EQ(read.SkippedCount(), 1u);
    }
}

// A step's records come before its acts, and its end after them: records whose step never ended
// are read as unfinished, whatever cut the journal there.
TEST(JournalStepTest, RecordsOfAStepWithoutItsEndAreUnfinished) {
    const std::string a = FormatJournalRecord({K::Folder, "C:\\G\\a", "", 0});
    const std::string b = FormatJournalRecord({K::File, "C:\\G\\a\\b.ini", "", 3, kDigest});
    const std::string v = FormatJournalRecord({K::RegistryValue, "SOFTWARE\\Nimbrel", "x", 0, kDigest, kAccount});
    std::string damaged = b;
    damaged[4] = 'Q';
    const struct {
        const char* what;
        std::string lines;
        std::vector<bool> unfinished; // per record read
        size_t skipped;
    } cases[] = {
        {"an ended step", FormatStepStart(2) + a + b + FormatStepEnd(2), {false, false}, 0},
        {"a step cut after its records", FormatStepStart(2) + a + b, {true, true}, 0},
        {"a step cut inside its records", FormatStepStart(2) + a, {true}, 0},
        {"an end of another count", FormatStepStart(2) + a + b + FormatStepEnd(1), {true, true}, 1},
        {"a record between the records and the end", FormatStepStart(2) + a + b + v + FormatStepEnd(2),
         {true, true, false}, 1},
        {"a step cut, then an ended one", FormatStepStart(1) + a + FormatStepStart(2) + b + v + FormatStepEnd(2),
         {true, false, false}, 0},
        {"a damaged line counts among the step's", FormatStepStart(2) + a + damaged + FormatStepEnd(2), {false}, 1},
        {"an empty step", FormatStepStart(0) + FormatStepEnd(0) + a, {false}, 0},
        {"an end without a start", a + FormatStepEnd(1) + b, {false, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalContents read = ReadJournal(FormatJournalHeader() + FormatJournalRecord({K::Language, "1"}) + c.lines);
        ASSERT_EQ(read.status, JournalStatus::Ok);
        ASSERT_EQ(read.records.size(), c.unfinished.size() + 1);
        EXPECT_FALSE(read.records[0].unfinished);
        for (size_t i = 0; i < c.unfinished.size(); ++i)
            EXPECT_EQ(read.records[i + 1].unfinished, c.unfinished[i]) << i;
        EXPECT_EQ(read.SkippedCount(), c.skipped);
    }
    // Versions 1 and 2 had no steps: a step line there is not one of theirs.
    JournalContents older = ReadJournal("GlowdexJournal 2\n" + FormatStepStart(1) + a);
    ASSERT_EQ(older.records.size(), 1u);
    EXPECT_FALSE(older.records[0].unfinished);
    EXPECT_EQ(older.SkippedCount(), 1u);
}

// A journal written whole (the uninstaller's rewrite) reads back with the same records unfinished.
TEST(JournalStepTest, AWholeJournalKeepsWhatIsUnfinished) {
    const std::vector<JournalRecord> records = {
        {K::BaseFolder, kBase},
        Unfinished({K::Folder, "C:\\Program Files\\Glowdex\\a"}),
        Unfinished({K::File, "C:\\Program Files\\Glowdex\\a\\b", "", 1, kDigest}),
        {K::File, "C:\\Program Files\\Glowdex\\c", "", 2},
        Unfinished({K::RegistryValue, "SOFTWARE\\Nimbrel", "v", 0, kDigest, kAccount}),
    };
    JournalContents read = ReadJournal(FormatJournal(records));
    ASSERT_EQ(read.records.size(), records.size());
    EXPECT_EQ(read.SkippedCount(), 0u);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(read.records[i] == records[i]) << i;
}

TEST(JournalReadTest, LanguageIsTheLastValidRecord) {
    EXPECT_EQ(JournalLanguage(ReadJournal(Journal({})), 0), 0);
    EXPECT_EQ(JournalLanguage(ReadJournal(Journal({{K::Language, "1", "", 0}})), 0), 1);
    EXPECT_EQ(JournalLanguage(ReadJournal(Journal({{K::Language, "1", "", 0}, {K::Language, "0", "", 0}})), 1), 0);
    EXPECT_EQ(JournalLanguage(ReadJournal(Journal({{K::Language, "1", "", 0}, {K::Language, "7", "", 0}})), 0), 1);
}

// A file record's time goes where file records never had a name, so that every reader of version 3
// reads it; a name there that is no time (no writer put one) stays a name, with the time unknown.
TEST(JournalFormatTest, AFileRecordsTimeIsItsName) {
    const std::string line = FormatJournalRecord(Stamped({K::File, "C:\\a", "", 1, kDigest}, 42));
    EXPECT_EQ(line.substr(0, 11), "F\tC:\\\\a\t42\t");
    for (const char* name : {"notes", "0", "007"}) {
        SCOPED_TRACE(name);
        const JournalContents read =
            ReadJournal("GlowdexJournal 3\n" + FormatJournalRecord({K::File, "C:\\a", name, 1}));
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].name, name);
        EXPECT_EQ(read.records[0].written, 0u);
    }
}

// What a file's size and last-write time say of it against its record, before anyone reads it.
TEST(JournalStampTest, SizeAndTimeJudgeBeforeAHash) {
    const uint64_t kTime = 134100000000000000ull, kJournal = kTime + 50000000;
    const struct {
        const char* name;
        JournalRecord record;
        FileStamp now;
        uint64_t journalWritten;
        StampSays says;
    } cases[] = {
        {"same size and time", Stamped({K::File, "C:\\a", "", 10, kDigest}, kTime), {10, kTime}, 0, StampSays::Same},
        {"other size", Stamped({K::File, "C:\\a", "", 10, kDigest}, kTime), {11, kTime}, 0, StampSays::Changed},
        {"other time", Stamped({K::File, "C:\\a", "", 10, kDigest}, kTime), {10, kTime + 1}, 0, StampSays::Hash},
        {"no recorded time", {K::ReplacedFile, "C:\\a", "", 10, kDigest}, {10, kTime}, 0, StampSays::Hash},
        {"no recorded time, other size", {K::File, "C:\\a", "", 10, kDigest}, {9, kTime}, 0, StampSays::Changed},
        // A record without a digest (version 1), written after its file.
        {"version 1, other size", {K::File, "C:\\a", "", 10}, {12, kTime}, kJournal, StampSays::Changed},
        {"version 1, written before its journal", {K::File, "C:\\a", "", 10}, {10, kTime}, kJournal, StampSays::Same},
        {"version 1, written as its journal", {K::File, "C:\\a", "", 10}, {10, kJournal}, kJournal, StampSays::Same},
        {"version 1, written after its journal",
         {K::File, "C:\\a", "", 10},
         {10, kJournal + 1},
         kJournal,
         StampSays::Changed},
        {"version 1, journal's time unknown", {K::File, "C:\\a", "", 10}, {10, kJournal + 1}, 0, StampSays::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(JudgeStamp(c.record, c.now, c.journalWritten)), static_cast<int>(c.says));
    }
}

} // namespace
