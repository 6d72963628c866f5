// The log-line formatter with arbitrary tags, messages, times, levels, error codes and buffer
// sizes: it never writes past the buffer, always terminates, and a cut line is a prefix of the
// whole one. The message cut keeps surrogate pairs whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/LogLine.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void FuzzFormat(FuzzedDataProvider& input) {
    LogTime time;
    time.day = input.ConsumeIntegral<int>();
    time.month = input.ConsumeIntegral<int>();
    time.year = input.ConsumeIntegral<int>();
    time.hour = input.ConsumeIntegral<int>();
    time.minute = input.ConsumeIntegral<int>();
    time.second = input.ConsumeIntegral<int>();
    time.milliseconds = input.ConsumeIntegral<int>();
    const int level = input.ConsumeIntegral<int>();
    const uint32_t lastError = input.ConsumeIntegral<uint32_t>();
    const size_t capacity = input.ConsumeIntegralInRange<size_t>(0, 700);
    const std::string tag = input.ConsumeRandomLengthString(600);
    const std::string message = input.ConsumeRandomLengthString(2000);

    // The whole line, in a buffer that is surely large enough.
    std::vector<char> whole(std::strlen(tag.c_str()) + std::strlen(message.c_str()) + 400);
    const size_t wholeLength =
        FormatLogLine(whole.data(), whole.size(), time, level, tag.c_str(), message.c_str(), lastError);
    Check(wholeLength + 1 < whole.size() && std::strlen(whole.data()) == wholeLength, "whole line length");
    const std::string line(whole.data(), wholeLength);
    const std::string body = std::string("] ") + tag.c_str() + "::" + message.c_str() + "\r\n";
    const size_t bodyAt = line.find(body);
    Check(bodyAt != std::string::npos, "the tag and message are carried whole");
    Check(line.find(std::string("[") + LogLevelWord(level) + "] ") + 8 == bodyAt, "level word before the tag");
    // After the message only the error-code line, and only when there is a code.
    const std::string rest = line.substr(bodyAt + body.size());
    const std::string errorLine = "GetLastError = 0x";
    if (lastError == 0)
        Check(rest.empty(), "no error line without an error code");
    else
        Check(rest.compare(0, errorLine.size(), errorLine) == 0 && rest.size() >= errorLine.size() + 4 + 3 &&
                  rest.compare(rest.size() - 3, 3, " \r\n") == 0,
              "one error line with the code");

    // The same line into a buffer of exactly capacity bytes: ASan sees any byte past it.
    std::unique_ptr<char[]> out(new char[capacity]);
    const size_t length = FormatLogLine(out.get(), capacity, time, level, tag.c_str(), message.c_str(), lastError);
    if (capacity == 0) {
        Check(length == 0, "nothing fits in no room");
        return;
    }
    Check(length < capacity, "room for the terminator");
    Check(out[length] == '\0' && std::strlen(out.get()) == length, "terminated at its length");
    Check(std::memcmp(out.get(), line.data(), length) == 0, "a cut line is a prefix of the whole one");
    Check(capacity <= wholeLength || length == wholeLength, "a line that fits is whole");
}

void FuzzCut(FuzzedDataProvider& input) {
    const size_t maxUnits = input.ConsumeIntegralInRange<size_t>(0, 1100);
    // UTF-16 units, as the Windows side hands them in.
    std::vector<wchar_t> text;
    while (input.remaining_bytes() >= 2)
        text.push_back(static_cast<wchar_t>(input.ConsumeIntegral<uint16_t>()));
    text.push_back(L'\0');
    size_t length = 0;
    while (text[length] != L'\0')
        ++length;

    const size_t keep = LogCutLength(text.data(), maxUnits);
    Check(keep <= length && keep <= maxUnits, "the cut stays inside the text and the limit");
    if (length <= maxUnits) {
        Check(keep == length, "a short text is kept whole");
        return;
    }
    Check(keep + 1 >= maxUnits, "at most one unit is given up");
    Check(keep == 0 || !IsHighSurrogate(text[keep - 1]) || !IsLowSurrogate(text[keep]),
          "a surrogate pair is never split");

    // As the log file uses it: the message buffer cut in place.
    std::vector<wchar_t> message(text.begin(), text.end());
    message[LogCutLength(message.data(), kLogTextMax)] = L'\0';
    size_t cut = 0;
    while (message[cut] != L'\0')
        ++cut;
    Check(cut <= kLogTextMax, "a cut message fits the 260-unit buffer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        FuzzCut(input);
    else
        FuzzFormat(input);
    return 0;
}
