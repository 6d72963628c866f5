// The exact bytes of an install-log line, and the cut of over-long messages.
#include "platform/LogLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Compares complete strings, so a change to any byte FormatLogLine writes fails a test. Most cases
// pass through this helper, which lends a 1024-byte buffer and checks that the returned length
// equals the distance to the first NUL, so the terminator is not counted. The small-buffer test
// calls FormatLogLine directly because it has to choose the capacity itself. LogCutLength is
// tested apart from the line format, on wide text and against kLogTextMax.
std::string Format(const LogTime& time, int level, const char* tag, const char* message, uint32_t lastError) {
    char out[1024];
    size_t length = FormatLogLine(out, sizeof out, time, level, tag, message, lastError);
    EXPECT_EQ(length, std::string(out).size());
    return std::string(out, length);
}

// Fields run day, month, year, hour, minute, second, millisecond; the final 45 is printed as .045.
const LogTime kMorning = {30, 11, 2013, 9, 24, 21, 45};

TEST(LogLineTest, WritesDateTimeLevelTagAndMessage) {
    EXPECT_EQ(Format(kMorning, 0, "inst", "Start installation", 0),
              "30-11-2013 09:24:21.045 [Message] inst::Start installation\r\n");
}

TEST(LogLineTest, PadsShortFieldsWithLeadingZeros) {
    const LogTime early = {8, 3, 2014, 9, 5, 7, 8};
    EXPECT_EQ(Format(early, 0, "inst", "x", 0), "08-03-2014 09:05:07.008 [Message] inst::x\r\n");
}

TEST(LogLineTest, LevelWordIsSevenCharactersForEveryLevel) {
    // Levels 3 and -1 have no word of their own and fall back to Message. "Error" is padded with
    // two spaces to seven characters, so the tag starts in the same column at every level.
    const struct {
        int level;
        const char* word;
    } cases[] = {{0, "[Message]"}, {1, "[Warning]"}, {2, "[Error  ]"}, {3, "[Message]"}, {-1, "[Message]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(Format(kMorning, c.level, "inst", "m", 0),
                  std::string("30-11-2013 09:24:21.045 ") + c.word + " inst::m\r\n");
    }
}

TEST(LogLineTest, NonZeroErrorAddsHexLineOfAtLeastFourDigits) {
    // Four digits are a minimum and not a limit: 5 becomes 0x0005, while 0x12345 keeps all five. A
    // space stands before the CR LF of this second line.
    const struct {
        uint32_t code;
        const char* line;
    } cases[] = {{5, "GetLastError = 0x0005 \r\n"},
                 {0xABCD, "GetLastError = 0xABCD \r\n"},
                 {0x12345, "GetLastError = 0x12345 \r\n"},
                 {0x80070005u, "GetLastError = 0x80070005 \r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Format(kMorning, 0, "inst", "Failed", c.code),
                  std::string("30-11-2013 09:24:21.045 [Message] inst::Failed\r\n") + c.line);
    }
}

TEST(LogLineTest, MessageEndingInLineFeedKeepsItBeforeCrLf) {
    EXPECT_EQ(Format(kMorning, 0, "inst", "Download PlayClaw complete\n", 0),
              "30-11-2013 09:24:21.045 [Message] inst::Download PlayClaw complete\n\r\n");
}

TEST(LogLineTest, PercentSignsInTextAreWrittenAsTheyAre) {
    EXPECT_EQ(Format(kMorning, 0, "inst", "C:\\100%s\\%d", 0),
              "30-11-2013 09:24:21.045 [Message] inst::C:\\100%s\\%d\r\n");
}

TEST(LogLineTest, SmallBufferIsCutAndTerminatedWithoutOverrun) {
    // Heap-allocated to its exact size, so the sanitizer sees any byte written past it.
    for (size_t capacity : {size_t(1), size_t(10), size_t(52), size_t(60)}) {
        SCOPED_TRACE(capacity);
        std::unique_ptr<char[]> out(new char[capacity]);
        // The uncut output would be 84 characters: 60 for the first line and 24 for the error
        // line. Capacity 1 holds just the terminator, 52 cuts inside the message, and 60 cuts
        // between CR and LF.
        size_t length = FormatLogLine(out.get(), capacity, kMorning, 0, "inst", "Start installation", 5);
        EXPECT_EQ(length, capacity - 1);
        EXPECT_EQ(std::string(out.get()).size(), length);
    }
}

TEST(LogCutLengthTest, KeepsWholeCharactersUpToTheLimit) {
    const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)}; // one character outside the BMP
    const struct {
        const char* name;
        std::wstring text;
        size_t expected;
    } cases[] = {
        {"short", L"Start installation", 18},
        {"empty", L"", 0},
        {"exactly the limit", std::wstring(259, L'a'), 259},
        {"one over", std::wstring(260, L'a'), 259},
        {"far over", std::wstring(1024, L'a'), 259},
        {"pair across the cut", std::wstring(258, L'a') + pair, 258},
        {"pair ends at the cut", std::wstring(257, L'a') + pair + L"b", 259},
    };
    for (const auto& c : cases) {
        // With a limit of 259, a pair starting at index 258 would lose its second half, so the cut
        // moves back to 258. A pair starting at 257 ends exactly at the limit and stays whole.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogCutLength(c.text.c_str(), kLogTextMax), c.expected);
    }
}

} // namespace
