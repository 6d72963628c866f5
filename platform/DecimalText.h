// Decimal text of integers, without the C library's printf family: std::to_wstring and vswprintf
// bring its whole formatting engine, floating point included, into the shipped file (about 20 KB).
#pragma once
#include <cstdint>
#include <string>

// Appends value's decimal digits, after a minus sign when it is negative.
inline void AppendDecimal(std::wstring& text, int64_t value) {
    wchar_t digits[20];
    int at = 20;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text += L'-';
    text.append(digits + at, digits + 20);
}

inline std::wstring DecimalText(int64_t value) {
    std::wstring text;
    AppendDecimal(text, value);
    return text;
}
