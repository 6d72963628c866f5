// The journal on a real file on the Wine drive: appending across runs, refusals, one readable line
// per record.
#include "product/JournalFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Account.h"
#include "platform/AutoWin.h"
#include "tests/win/support/TempFolder.h"

namespace {

// Reads in binary, so an unwanted carriage return would show up in the comparisons. A file that
// cannot be opened gives an empty string. The tests also call this while the journal is still
// open, so the journal must let others read its file.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole file. Binary mode keeps "\n" one byte, which the length arithmetic below
// counts on, and the stream closes on return, before a journal opens the same path.
void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(JournalFileTest, AppendsAcrossOpensAndEachRecordIsALine) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    {
        // This run ends through the destructor alone and the next one through Close, so both ways
        // of letting go of the file are covered.
        TJournal journal;
        ASSERT_TRUE(journal.Open(path.c_str()));
        // The refused second Open must not disturb the first: the records below still have to
        // succeed.
        EXPECT_FALSE(journal.Open(path.c_str())) << "already open";
        EXPECT_TRUE(journal.Record(JournalKind::Language, L"1"));
        EXPECT_TRUE(journal.Record(JournalKind::BaseFolder, L"C:\\Program Files\\Glowdex"));
        // The low values need a leading zero in hex (1 becomes "01"), and the high ones, 0xab and
        // 0xff, must not be sign-extended. 32 bytes give 64 digits.
        const uint8_t digest[32] = {0xab, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16,   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 0xff};
        EXPECT_TRUE(journal.Record(JournalKind::File, L"C:\\Program Files\\Glowdex\\Скины.dat", nullptr, 4096, digest));
        // Every record is on the disk as soon as Record returns, not when the journal closes.
        JournalContents meanwhile = ReadJournal(ReadAll(path));
        EXPECT_EQ(meanwhile.records.size(), 3u);
    }
    {
        TJournal second;
        ASSERT_TRUE(second.Open(path.c_str()));
        // Tabs separate a record's fields and a newline ends it, so both must be escaped in the
        // file for the name to come back whole.
        EXPECT_TRUE(second.Record(JournalKind::RegistryValue, L"SOFTWARE\\Nimbrel", L"odd\tname\n"));
        second.Close();
        EXPECT_FALSE(second.IsOpen());
        EXPECT_FALSE(second.Record(JournalKind::File, L"C:\\x")) << "closed";
    }
    std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.find("GlowdexJournal 3\n"), 0u);
    // The search starts at 1 to pass over the header at 0.
    EXPECT_EQ(bytes.find("GlowdexJournal", 1), std::string::npos) << "one header for both runs";
    JournalContents read = ReadJournal(bytes);
    ASSERT_EQ(read.status, JournalStatus::Ok);
    EXPECT_EQ(read.SkippedCount(), 0u);
    ASSERT_EQ(read.records.size(), 4u);
    // Paths are read back as UTF-8: each of the five Cyrillic letters takes two bytes, the first
    // being D0 A1.
    EXPECT_EQ(read.records[2].path, "C:\\Program Files\\Glowdex\\\xD0\xA1\xD0\xBA\xD0\xB8\xD0\xBD\xD1\x8B.dat");
    EXPECT_EQ(read.records[2].size, 4096u);
    EXPECT_EQ(read.records[2].sha256, "ab0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1eff");
    EXPECT_EQ(read.records[2].account, "") << "a file's path says whose it is";
    EXPECT_EQ(read.records[3].name, "odd\tname\n");
    // The HKEY_CURRENT_USER written is the running account's.
    EXPECT_EQ(read.records[3].account, ProcessAccountSid());
    // rfind from position 0 tests for a prefix. It also catches two empty strings, which would
    // pass the comparison above.
    EXPECT_EQ(read.records[3].account.rfind("S-1-5-", 0), 0u) << read.records[3].account;
}

// A journal an earlier version wrote: its header is raised in place, its lines stay as they were,
// and the new run's records follow them.
TEST(JournalFileTest, AnEarlierJournalIsRaisedAndAppended) {
    // The version 1 line is spelled out because FormatJournalRecord writes the present form.
    const struct {
        const char* header;
        std::string line;
    } cases[] = {
        {"GlowdexJournal 1\n", "F\tC:\\\\a\\\\b.dll\t\t12\t9e373fd1\n"}, // as version 1 wrote it
        {"GlowdexJournal 2\n", FormatJournalRecord({JournalKind::File, "C:\\a\\b.dll", "", 12})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        TempFolder temp;
        const std::wstring path = temp.File(L"glowdex.journal");
        WriteAll(path, c.header + c.line);
        TJournal journal;
        ASSERT_TRUE(journal.Open(path.c_str()));
        EXPECT_TRUE(journal.Record(JournalKind::File, L"C:\\a\\c.dll", nullptr, 3));
        journal.Close();
        const std::string bytes = ReadAll(path);
        // The header is 17 bytes with its newline, the same length in all three versions, so
        // raising it changes one digit and moves no line.
        EXPECT_EQ(bytes.substr(0, 17 + c.line.size()), "GlowdexJournal 3\n" + c.line);
        JournalContents read = ReadJournal(bytes);
        EXPECT_EQ(read.version, 3);
        EXPECT_EQ(read.SkippedCount(), 0u);
        ASSERT_EQ(read.records.size(), 2u);
        EXPECT_EQ(read.records[0].path, "C:\\a\\b.dll");
        EXPECT_FALSE(read.records[0].unfinished) << "an earlier run's record was written after its act";
        EXPECT_EQ(read.records[1].path, "C:\\a\\c.dll");
    }
}

// A step: its records in one write behind its start, on the disk before its acts; its end once they
// are done. The flushed length is what a power cut leaves.
TEST(JournalFileTest, AStepIsWrittenFlushedAndEnded) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    TJournal journal;
    ASSERT_TRUE(journal.Open(path.c_str()));
    // Opening a new file writes its header and flushes it.
    EXPECT_EQ(journal.FlushedLength(), FormatJournalHeader().size());
    EXPECT_FALSE(journal.EndStep()) << "no step is open";
    EXPECT_TRUE(journal.Plan(JournalKind::Folder, L"C:\\G\\a"));
    // Plan takes the digest as hex text, where Record takes the 32 raw bytes.
    EXPECT_TRUE(journal.Plan(JournalKind::File, L"C:\\G\\a\\b.ini", nullptr, 3, std::string(64, 'c')));
    EXPECT_EQ(journal.PlannedCount(), 2u);
    EXPECT_EQ(ReadAll(path), FormatJournalHeader()) << "planned records wait for the step's write";
    ASSERT_TRUE(journal.WriteStep());
    EXPECT_FALSE(journal.WriteStep()) << "one step at a time";
    const uint64_t written = ReadAll(path).size();
    // The step's bytes can already be read from the file, but they count as flushed only after
    // Flush. A crash at this point keeps them; a power cut may not.
    EXPECT_EQ(journal.FlushedLength(), FormatJournalHeader().size());
    ASSERT_TRUE(journal.Flush());
    EXPECT_EQ(journal.FlushedLength(), written);
    JournalContents read = ReadJournal(ReadAll(path));
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_TRUE(read.records[0].unfinished && read.records[1].unfinished);
    EXPECT_EQ(read.records[1].sha256, std::string(64, 'c'));
    ASSERT_TRUE(journal.EndStep());
    // The end lies beyond the flushed length. Cut back to that length, the journal would again
    // read as it did above, with both records unfinished.
    EXPECT_EQ(journal.FlushedLength(), written) << "the end is not flushed by itself";
    journal.Close();
    read = ReadJournal(ReadAll(path));
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_FALSE(read.records[0].unfinished || read.records[1].unfinished);
    EXPECT_EQ(read.SkippedCount(), 0u);
}

TEST(JournalFileTest, RefusesFilesThatAreNotAJournalOfThisVersion) {
    // The number must be read whole: "10" begins with the valid version 1. The last entry is
    // shorter than any header.
    const char* const contents[] = {"GlowdexJournal 4\n", "GlowdexJournal 4", "GlowdexJournal 10\n",
                                    "Not a journal\r\n", "MZ\x90"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        TempFolder temp;
        const std::wstring path = temp.File(L"glowdex.journal");
        WriteAll(path, content);
        TJournal journal;
        EXPECT_FALSE(journal.Open(path.c_str()));
        // Open must leave this error set after its own cleanup. Read it before any other system
        // call can replace it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_FALSE(journal.IsOpen());
        EXPECT_EQ(ReadAll(path), content) << "left as it was";
    }
}

TEST(JournalFileTest, ALineLeftWithoutItsEndDoesNotSwallowTheNextRecord) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    std::string cut = FormatJournalRecord({JournalKind::File, "C:\\Program Files\\Glowdex\\a.dll", "", 1});
    // Half the record also loses its newline. Unless the journal ends that line first, b.dll would
    // be joined to the fragment and lost with it.
    cut.resize(cut.size() / 2);
    WriteAll(path, FormatJournalHeader() + cut);
    TJournal journal;
    ASSERT_TRUE(journal.Open(path.c_str()));
    EXPECT_TRUE(journal.Record(JournalKind::File, L"C:\\Program Files\\Glowdex\\b.dll", nullptr, 2));
    journal.Close();
    JournalContents read = ReadJournal(ReadAll(path));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].path, "C:\\Program Files\\Glowdex\\b.dll");
    ASSERT_EQ(read.SkippedCount(), 1u);
    // Lines count from 1: the header is 1, the fragment 2 and the b.dll record 3.
    EXPECT_EQ(read.skipped[0].line, 2u);
}

TEST(JournalFileTest, TextThatIsNotUtf16WritesNothing) {
    TempFolder temp;
    const std::wstring path = temp.File(L"glowdex.journal");
    TJournal journal;
    ASSERT_TRUE(journal.Open(path.c_str()));
    // 0xD800 is the first half of a surrogate pair with no second half after it, so it has no
    // UTF-8 form.
    const wchar_t loneSurrogate[] = {L'C', L':', L'\\', 0xD800, 0};
    EXPECT_FALSE(journal.Record(JournalKind::File, loneSurrogate));
    journal.Close();
    // The text must be converted before any byte goes out: a refused record leaves no partial line
    // behind the header.
    EXPECT_EQ(ReadAll(path), FormatJournalHeader());
}

} // namespace
