// Builds the bytes of one install-log line from its parts.
#include "platform/LogLine.h"

namespace {

// Writes what fits into capacity - 1 bytes and drops the rest. Formatted by hand: the C library's
// printf family would bring MinGW's whole printf and floating-point conversion into both programs
// for a few numbers.
struct LineWriter {
    char* out;
    size_t capacity;
    size_t length;

    void Put(char c) {
        if (length + 1 < capacity)
            out[length++] = c;
    }
    void Text(const char* text) {
        while (*text)
            Put(*text++);
    }
    // At least minDigits digits, zero-padded; longer numbers stay whole.
    void Number(uint32_t value, unsigned base, int minDigits) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0);
        while (count < minDigits)
            digits[count++] = '0';
        while (count > 0)
            Put(digits[--count]);
    }
    void Decimal(int value, int minDigits) {
        if (value < 0)
            Put('-');
        Number(value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value), 10, minDigits);
    }
};

} // namespace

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
    LineWriter line = {out, capacity, 0};
    line.Decimal(t.day, 2);
    line.Put('-');
    line.Decimal(t.month, 2);
    line.Put('-');
    // Padding to two digits keeps a four-digit year whole.
    line.Decimal(t.year, 2);
    line.Put(' ');
    line.Decimal(t.hour, 2);
    line.Put(':');
    line.Decimal(t.minute, 2);
    line.Put(':');
    line.Decimal(t.second, 2);
    line.Put('.');
    line.Decimal(t.milliseconds, 3);
    line.Text(" [");
    line.Text(LogLevelWord(level));
    line.Text("] ");
    line.Text(tag ? tag : "");
    line.Text("::");
    line.Text(message ? message : "");
    line.Text("\r\n");
    if (lastError != 0) {
        line.Text("GetLastError = 0x");
        line.Number(lastError, 16, 4);
        line.Text(" \r\n");
    }
    out[line.length] = '\0';
    return line.length;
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
