// Formatting of one install-log line; pure, so the exact bytes are tested without Windows.
#pragma once
#include <cstddef>
#include <cstdint>

struct LogTime {
    int day, month, year, hour, minute, second, milliseconds;
};

// The longest message or tag a line carries: 259 units of the 260-unit buffers, both before and
// after the conversion to narrow text. Longer texts are cut, never dropped.
constexpr size_t kLogTextMax = 259;

// "Message", "Warning" or "Error  ": always seven characters; unknown levels read as Message.
const char* LogLevelWord(int level);

// Writes the whole line into out (always zero-terminated when capacity > 0):
//   "DD-MM-YYYY hh:mm:ss.mmm [Level  ] tag::message\r\n" and, when lastError != 0,
//   "GetLastError = 0x%04X \r\n". Returns the length written, without the terminator.
// Tag and message are narrow (ANSI code page) texts, used as they are.
size_t FormatLogLine(char* out, size_t capacity, const LogTime& time, int level, const char* tag, const char* message,
                     uint32_t lastError);

// How many UTF-16 units of text to keep so that at most maxUnits remain and a surrogate pair is
// never split: the whole text when it is short enough.
size_t LogCutLength(const wchar_t* text, size_t maxUnits);
