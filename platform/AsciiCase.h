// Names compared without the case of ASCII letters, as the programs compare paths, registry keys
// and host names; every other character compares as it is.
#pragma once
#include <cstddef>
#include <string_view>

template <class Char>
constexpr Char FoldAscii(Char c) {
    return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <class Char>
bool SameAsciiNoCaseOf(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

inline bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    return SameAsciiNoCaseOf(a, b);
}

inline bool SameAsciiNoCase(std::wstring_view a, std::wstring_view b) {
    return SameAsciiNoCaseOf(a, b);
}
