// The install log on a real file: opening, appending, refusals, line format and concurrent writers.
#include "platform/LogFile.h"
#include "platform/SafeFile.h"
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/support/TempFolder.h"
#include "tests/win/support/WaitUntil.h"

namespace {

// Stops right after the tag and "::", so a test appends the message it expects. With regex_match
// the pattern plus message must cover a line from end to end, while a find on "inst::" leaves the
// time stamp unchecked. It fits only level 0 lines tagged inst.
const char* const kHead = R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{3} \[Message\] inst::)";

// Binary mode keeps CR LF as two bytes, which the line checks depend on. A file that cannot be
// opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces whatever the file held. The stream is a temporary, so the file is closed again when the
// statement ends, before a log opens the same path.
void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

// Splits at CR LF; every complete line, without its CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    // For "a\r\nb\r\n" this yields "a" and "b" and leaves start at 6, the size of the text. A lone
    // LF does not split a line and stays inside it.
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Bytes after the last CR LF leave start short of the size. The check does not stop the test,
    // so the complete lines are still returned; empty text passes with no lines.
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

class LogFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Initialised from folder, so it has to be declared after it.
    std::wstring path = folder.File(L"install_glowdex.log");
};

TEST_F(LogFileTest, CreatesMissingFileAndWritesOneFormattedLine) {
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write(0, L"inst", 0, L"Start installation");
    EXPECT_TRUE(log.Close());

    // The match spans the whole file, so it also proves that there is exactly one line and that it
    // ends in CR LF.
    EXPECT_TRUE(std::regex_match(ReadAll(path), std::regex(std::string(kHead) + "Start installation\r\n")))
        << ReadAll(path);
}

TEST_F(LogFileTest, AppendsToExistingFileWithoutTruncating) {
    // The seed ends in CR LF, so the appended line starts on its own and the two can be told
    // apart.
    WriteAll(path, "earlier line\r\n");
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write(0, L"inst", 0, L"later");
    log.Close();

    std::vector<std::string> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kHead) + "later")));
}

TEST_F(LogFileTest, OpenFailsInMissingFolderAndLaterWritesAreHarmless) {
    TLogFile log;
    std::wstring nowhere = folder.File(L"missing\\install_glowdex.log");
    EXPECT_FALSE(log.Open(nowhere.c_str()));
    // A nonzero error code asks for a second line as well, so both kinds of output are tried on a
    // log with no file.
    log.Write(0, L"inst", 5, L"lost");
    EXPECT_FALSE(FileExists(nowhere));
    // A failed Open leaves the log closed, so a good file can still be opened.
    EXPECT_TRUE(log.Open(path.c_str()));
}

TEST_F(LogFileTest, SecondOpenIsRefusedAndLinesKeepGoingToTheFirstFile) {
    std::wstring other = folder.File(L"other.log");
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_FALSE(log.Open(other.c_str()));
    log.Write(0, L"inst", 0, L"still here");
    log.Close();

    // The refusal has to come before the second path is touched: not even an empty file may appear
    // there.
    EXPECT_FALSE(FileExists(other));
    EXPECT_NE(ReadAll(path).find("inst::still here\r\n"), std::string::npos);
}

TEST_F(LogFileTest, WritesBeforeOpenAndAfterCloseAddNothing) {
    TLogFile log;
    log.Write(0, L"inst", 0, L"before open");
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write(0, L"inst", 0, L"while open");
    log.Close();
    log.Write(0, L"inst", 0, L"after close");

    std::vector<std::string> lines = Lines(ReadAll(path));
    // Exactly one line shows that the early write is dropped, not kept back and written once the
    // file opens.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("while open"), std::string::npos);
}

TEST_F(LogFileTest, FileStaysReadableButNotWritableByOthersWhileOpen) {
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    // Sharing write access is needed here because the log already holds the file for writing;
    // without it this open would fail whatever the log itself shares.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    // This open shares reading and writing, so a refusal can come only from the log's own share
    // mode.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
}

TEST_F(LogFileTest, FormatsArgumentsAndErrorCode) {
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    // The argument carries its own percent signs, which must reach the file unchanged: text that
    // was already formatted is not formatted a second time.
    log.Write(0, L"inst", 0, L"Created: %s", L"C:\\100%\\%s%d.txt");
    log.Write(2, L"inst", 0, L"Step %d of %d", 3, 12);
    log.Write(0, L"inst", 5, L"Access");
    // The message's own LF is kept and CR LF follows it, so the last line still ends in LF after
    // the split.
    log.Write(0, L"inst", 0, L"Download PlayClaw complete\n");
    log.Close();

    std::vector<std::string> lines = Lines(ReadAll(path));
    // Four writes give five lines, because the nonzero error code of the third adds a line of its
    // own.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kHead) + R"(Created: C:\\100%\\%s%d\.txt)")))
        << lines[0];
    EXPECT_NE(lines[1].find(" [Error  ] inst::Step 3 of 12"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("inst::Access"), std::string::npos);
    EXPECT_EQ(lines[3], "GetLastError = 0x0005 ");
    EXPECT_NE(lines[4].find("inst::Download PlayClaw complete\n"), std::string::npos);
}

TEST_F(LogFileTest, OverLongTagAndMessageAreCutTo259Bytes) {
    const std::wstring longText(2000, L'm');
    const std::wstring longFormat(1500, L'f'); // longer than the 1024 characters wvsprintfW produces
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write(0, L"inst", 0, L"%s", longText.c_str());
    // The long text is the format itself here and an argument in the write before, so the cut is
    // checked on both ways in.
    log.Write(0, L"inst", 0, longFormat.c_str());
    log.Write(0, std::wstring(300, L't').c_str(), 0, L"short");
    log.Close();

    std::vector<std::string> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 3u);
    // The count is exact: 260 letters would fail the match just as 258 would.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kHead) + "m{259}")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kHead) + "f{259}")));
    // The tag is cut on its own, before the separator, so an overlong tag does not cost the
    // message. The leading "] " pins where the tag starts.
    EXPECT_NE(lines[2].find("] " + std::string(259, 't') + "::short"), std::string::npos);
}

TEST_F(LogFileTest, CyrillicIsWrittenInTheAnsiCodePage) {
    if (GetACP() != 1251)
        GTEST_SKIP() << "needs Windows-1251 as the ANSI code page (the .cp1251 run)";
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    // Each letter becomes one byte in that code page, for example U+0443 becomes F3 and U+041F
    // becomes CF. Both the tag and the message are converted.
    log.Write(0, L"\x0443\x0441\x0442", 0, L"%s", L"\x041F\x0440\x0438\x0432\x0435\x0442");
    log.Close();
    EXPECT_NE(ReadAll(path).find("] \xF3\xF1\xF2::\xCF\xF0\xE8\xE2\xE5\xF2\r\n"), std::string::npos);
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveLines) {
    const int kThreads = 4, kLines = 200;
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            // Thread 0 passes error code 5, so each of its writes makes two lines: 800 writes in
            // all give 1000 lines.
            for (int i = 0; i < kLines; ++i)
                log.Write(0, L"inst", t == 0 ? 5 : 0, L"writer %d line %d %s", t, i, L"padding padding padding");
        });
    // All writers finish before Close, since a line written after it would be dropped and the
    // final counts would fall short.
    for (auto& w : writers)
        w.join();
    log.Close();

    std::regex lineForm(std::string(kHead) + R"(writer (\d) line (\d+) padding padding padding)");
    // The number each thread's next line must carry. Threads may mix in any order, but the lines
    // of one thread must come in sequence.
    int next[kThreads] = {};
    bool expectErrorLine = false;
    for (const std::string& line : Lines(ReadAll(path))) {
        // The error line has to follow its message directly; a line from another thread between
        // the two fails here.
        if (expectErrorLine) {
            ASSERT_EQ(line, "GetLastError = 0x0005 ");
            expectErrorLine = false;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineForm)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        expectErrorLine = t == 0;
    }
    // Catches lines lost from the end of a thread's sequence, which the check inside the loop
    // cannot notice.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

TEST_F(LogFileTest, CloseWhileOthersWriteLeavesOnlyWholeLines) {
    TLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop) {
                log.Write(0, L"inst", 0, L"racing %s", L"the close");
                ++written;
            }
        });
    // Makes sure Close lands among running writes. This and the later wait do not end the test on
    // failure, because returning with threads not yet joined would terminate the process.
    EXPECT_TRUE(WaitUntil([&] { return written > 100; }));
    EXPECT_TRUE(log.Close());
    // Close waits for a line in progress, so nothing reaches the file after it returns.
    const std::string atClose = ReadAll(path);
    const int writtenAtClose = written;
    // With three writers, at most three counted calls can have begun before Close returned, so 100
    // more prove that Write was really called on the closed log.
    EXPECT_TRUE(WaitUntil([&] { return written > writtenAtClose + 100; }));
    stop = true;
    for (auto& w : writers)
        w.join();

    EXPECT_EQ(ReadAll(path), atClose);
    for (const std::string& line : Lines(atClose))
        ASSERT_TRUE(std::regex_match(line, std::regex(std::string(kHead) + "racing the close"))) << line;
}

// A writer that keeps the log busy until it is ended by force: nearly all of its time is spent
// inside Write, holding the log's lock.
TLogFile* g_busyLog = nullptr;
// Counts finished writes, so the test can tell that the writer is well inside its loop before
// ending it.
std::atomic<int> g_busyLines{0};

// Never returns. It reaches the log through a global because its parameters have no place for one,
// so g_busyLog must be set before the thread starts.
int WriteWithoutEnd(int, const char*) {
    for (;;) {
        g_busyLog->Write(0, L"inst", 0, L"busy %s", L"writer");
        ++g_busyLines;
    }
}

TEST_F(LogFileTest, WriterEndedByForceInsideWriteDoesNotHoldUpClose) {
    // Several rounds, so that some of the forced ends surely land while the lock is held.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::wstring roundPath = folder.File((L"busy" + std::to_wstring(round) + L".log").c_str());
        // Left alive when Close hangs, so the stuck thread never reaches a destroyed object.
        auto* log = new TLogFile;
        ASSERT_TRUE(log->Open(roundPath.c_str()));
        g_busyLog = log;
        // Without the reset, the count left by the previous round would satisfy the wait before
        // the new writer had written anything.
        g_busyLines = 0;
        TMThread writer;
        ASSERT_TRUE(writer.Start(&WriteWithoutEnd));
        ASSERT_TRUE(WaitUntil([] { return g_busyLines > 20; }));
        writer.Terminate();

        // Close runs on a thread of its own, so that a hang becomes a failure after ten seconds
        // and does not block the whole run.
        auto closed = std::async(std::launch::async, [log] { return log->Close(); });
        if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // The stuck Close keeps the future's thread; leaving it behind lets the test end.
            new std::future<bool>(std::move(closed));
            FAIL() << "Close waits forever for the lock of a writer that no longer exists";
        }
        EXPECT_TRUE(closed.get());
        // Reached only once Close has returned and the writer has been ended, so no thread still
        // uses the log.
        delete log;
        for (const std::string& line : Lines(ReadAll(roundPath)))
            ASSERT_TRUE(std::regex_match(line, std::regex(std::string(kHead) + "busy writer"))) << line;
    }
}

// The programs' logs are made new in a folder a standard user may write (the installer's current
// folder, the uninstaller's temp folder) and written through the very handle that made them. A
// hook at the point where the file used to be closed and opened again by name puts a hard link to
// a canary under the log's name: the lines still go to the log, and the canary keeps its bytes.
TEST_F(LogFileTest, ALogIsWrittenThroughTheHandleThatMadeIt) {
    // Static, so that the hook's lambda can use both without capturing anything.
    static std::wstring s_canary;
    static bool s_planted;
    s_canary = folder.File(L"canary.ini");
    // Set again on each run, because a static keeps its value when the test is repeated in one
    // process.
    s_planted = false;
    WriteAll(s_canary, "canary");
    WriteAll(path, "the previous run\r\n");
    g_madeHook = [](const std::wstring& made) {
        // The link can be made only after the delete succeeds, since the name must be free. While
        // the handle refuses deletion, s_planted stays false.
        if (DeleteFileW(made.c_str()))
            s_planted = CreateHardLinkW(made.c_str(), s_canary.c_str(), nullptr) != FALSE;
    };
    UniqueHandle file;
    const DWORD made = ReplaceWithNewFile(path, FILE_APPEND_DATA, file);
    // Cleared before the first assertion, so that a failure here does not leave the hook set for
    // later tests.
    g_madeHook = nullptr;
    ASSERT_EQ(made, 0u);
    EXPECT_FALSE(s_planted) << "the made file could be deleted while its handle was open";
    TLogFile log;
    // The released handle now belongs to the log, which writes through it without opening the path
    // by name.
    ASSERT_TRUE(log.Adopt(file.release()));
    log.Write(0, L"inst", 0, L"Start installation");
    log.Close();

    EXPECT_EQ(ReadAll(s_canary), "canary");
    std::vector<std::string> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 1u) << "made new";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kHead) + "Start installation")));
}

} // namespace
