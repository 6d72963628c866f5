// The rules of resuming a cut-off download.
#include "download/HttpResume.h"

namespace {

// Reads the decimal digits at text[at...] up to the first non-digit; false without a digit or
// when the number passes 2^62.
bool ReadNumber(const std::wstring& text, size_t& at, int64_t& value) {
    // Kept so that an empty run of digits can be told from the number 0.
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        // Tested before the multiplication, so value * 10 plus a digit stays well inside int64_t
        // and cannot overflow.
        if (value > (int64_t{1} << 62) / 10)
            return false;
        value = value * 10 + (text[at] - L'0');
        ++at;
    }
    return at > start;
}

} // namespace

bool IsStrongEntityTag(const std::wstring& value) {
    // A weak tag such as W/"a" starts with W and fails here. The length test keeps a lone quote
    // from counting as both ends; an empty quoted tag passes.
    if (value.size() < 2 || value.front() != L'"' || value.back() != L'"')
        return false;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        wchar_t c = value[i];
        if (c < 0x21 || c == L'"' || c > 0x7E)
            return false;
    }
    return true;
}

bool ParseContentRange(const std::wstring& value, ContentRange& range) {
    static const wchar_t kUnit[] = L"bytes ";
    if (value.size() < 6)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        wchar_t c = value[i] >= L'A' && value[i] <= L'Z' ? static_cast<wchar_t>(value[i] + 32) : value[i];
        if (c != kUnit[i])
            return false;
    }
    size_t at = 6;
    // Parsed into a local first, so range keeps its old value on failure.
    ContentRange read;
    // The order matters: each at >= size() test guards the value[at++] after it.
    if (!ReadNumber(value, at, read.first) || at >= value.size() || value[at++] != L'-' ||
        !ReadNumber(value, at, read.last) || at >= value.size() || value[at++] != L'/' ||
        !ReadNumber(value, at, read.total) || at != value.size())
        return false;
    if (read.last < read.first || read.last >= read.total)
        return false;
    range = read;
    return true;
}

ResumeAnswer JudgeResumeAnswer(uint32_t status, const std::wstring& contentRange, const std::wstring& tag,
                               const std::wstring& sentTag, int64_t have, int64_t total) {
    if (status == 200)
        return ResumeAnswer::Whole;
    if (status != 206)
        return ResumeAnswer::Refused;
    ContentRange range;
    // last is inclusive: with have 500 and total 1000, only "bytes 500-999/1000" passes. A shorter
    // piece is refused too, because Exchange resumes just once and needs everything up to the end.
    if (!ParseContentRange(contentRange, range) || range.first != have || range.last != total - 1 ||
        range.total != total)
        return ResumeAnswer::OtherRange;
    // Strong comparison: the same bytes, character for character the same tag.
    if (!IsStrongEntityTag(tag) || tag != sentTag)
        return ResumeAnswer::OtherVersion;
    return ResumeAnswer::Rest;
}
