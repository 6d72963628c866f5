// Builds the bytes of one install-log line from its parts.
#include "platform/LogLine.h"

#include <cstdio>

const char* LogLevelWord(int level) {
    switch (level) {
    case 1:
        return "Warning";
    case 2:
        return "Error  ";
    default:
        return "Message";
    }
}

size_t FormatLogLine(char* out, size_t capacity, const LogTime& t, int level, const char* tag, const char* message,
                     uint32_t lastError) {
    if (capacity == 0)
        return 0;
    // %02d keeps a four-digit year whole; it only pads the short fields.
    int n = std::snprintf(out, capacity, "%02d-%02d-%02d %02d:%02d:%02d.%03d [%s] %s::%s\r\n", t.day, t.month, t.year,
                          t.hour, t.minute, t.second, t.milliseconds, LogLevelWord(level), tag ? tag : "",
                          message ? message : "");
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    size_t length = static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
    if (lastError != 0 && length + 1 < capacity) {
        int m = std::snprintf(out + length, capacity - length, "GetLastError = 0x%04X \r\n",
                              static_cast<unsigned>(lastError));
        if (m > 0)
            length += static_cast<size_t>(m) < capacity - length ? static_cast<size_t>(m) : capacity - length - 1;
    }
    return length;
}

size_t LogCutLength(const wchar_t* text, size_t maxUnits) {
    size_t length = 0;
    while (length <= maxUnits && text[length] != L'\0')
        ++length;
    if (length <= maxUnits)
        return length;
    size_t keep = maxUnits;
    // A high surrogate as the last kept unit would lose its partner to the cut.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
        --keep;
    return keep;
}
