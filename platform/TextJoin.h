// Bounded assembly of paths and report lines in the engine's fixed buffers: a text that would not
// fit is refused whole, so nothing is ever written past a buffer and nothing is silently cut.
#pragma once
#include <cstddef>
#include <cwchar>
#include <initializer_list>

// Writes the concatenation of parts (null parts count as empty; at most 16 parts) into buffer.
// When it would need more than capacity - 1 characters, buffer is left as it was and the result
// is false. A part may be buffer itself, so a folder can be extended in place.
inline bool JoinText(wchar_t* buffer, int capacity, std::initializer_list<const wchar_t*> parts) {
    const size_t kMaxParts = 16;
    size_t lengths[kMaxParts];
    size_t count = 0, total = 0;
    for (const wchar_t* p : parts) {
        if (count == kMaxParts) return false;
        lengths[count] = p ? std::wcslen(p) : 0;
        total += lengths[count++];
    }
    if (capacity <= 0 || total > static_cast<size_t>(capacity) - 1) return false;
    // Last part first: a part that is buffer itself sits at the front and is then never
    // overwritten before it has been copied.
    size_t end = total;
    buffer[end] = L'\0';
    const wchar_t* const* it = parts.end();
    while (count > 0) {
        --it;
        --count;
        end -= lengths[count];
        if (lengths[count]) std::wmemmove(buffer + end, *it, lengths[count]);
    }
    return true;
}

// "\\" when text does not end in a backslash, "" when it does: for "a backslash when missing".
// An empty text gets one too, so a name joined to it starts at the root.
inline const wchar_t* SeparatorAfter(const wchar_t* text) {
    size_t n = std::wcslen(text);
    return n > 0 && text[n - 1] == L'\\' ? L"" : L"\\";
}

// The rule of PathAddBackslashW: like SeparatorAfter, but an empty text stays empty, so a name
// joined to it stays relative.
inline const wchar_t* BackslashIfMissing(const wchar_t* text) {
    size_t n = text ? std::wcslen(text) : 0;
    return n == 0 || text[n - 1] == L'\\' ? L"" : L"\\";
}
