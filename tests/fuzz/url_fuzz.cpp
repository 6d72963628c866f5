// The download URL split with arbitrary text: the first byte picks how the rest becomes wide
// characters (pairs of bytes as UTF-16 units, or one byte each as plain ASCII/Latin-1) and whether
// "http://" is put in front. The split reads only the given characters (a private copy of exactly
// that many, unterminated), and the host, the path and the removed scheme give back the input.
// The same text, up to its first zero, is also read as a Content-Encoding value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/ContentDecoding.h"
#include "download/HttpUrl.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::wstring WideText(const uint8_t* data, size_t size, bool pairs) {
    std::wstring text;
    if (pairs) {
        for (size_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (size_t i = 0; i < size; ++i)
            text.push_back(static_cast<wchar_t>(data[i]));
    }
    return text;
}

// The coding a Content-Encoding value names, by ASCII rules: the fuzzer runs in the C locale,
// where towlower changes only A to Z.
ContentCoding ExpectedCoding(const std::wstring& value) {
    const size_t first = value.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return ContentCoding::Identity;
    std::wstring word = value.substr(first, value.find_last_not_of(L" \t") - first + 1);
    for (wchar_t& c : word)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    if (word == L"identity")
        return ContentCoding::Identity;
    if (word == L"gzip" || word == L"x-gzip")
        return ContentCoding::Gzip;
    return word == L"deflate" ? ContentCoding::Deflate : ContentCoding::Unknown;
}

void FuzzContentCoding(const std::wstring& text) {
    const std::wstring value(text.c_str()); // up to the first zero, as a header value arrives
    std::unique_ptr<wchar_t[]> copy(new wchar_t[value.size() + 1]);
    value.copy(copy.get(), value.size());
    copy[value.size()] = 0;
    Check(ParseContentCoding(copy.get()) == ExpectedCoding(value), "Content-Encoding by ASCII rules");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool pairs = data[0] & 1;
    const bool scheme = data[0] & 2;
    // Only a prefix of the text is handed over, so the characters after it must stay unread.
    const bool cut = data[0] & 4;
    std::wstring text = WideText(data + 1, size - 1, pairs);
    if (scheme)
        text.insert(0, kHttpScheme);
    size_t length = text.size();
    if (cut && length > 0)
        length = static_cast<size_t>(data[size - 1]) % (length + 1);

    std::unique_ptr<wchar_t[]> url(new wchar_t[length ? length : 1]);
    std::wstring(text, 0, length).copy(url.get(), length);
    // The results are reused strings of the client; whatever they held must not survive.
    std::wstring host = L"stale host", path = L"/stale/path";
    SplitUrl(url.get(), length, host, path);

    const std::wstring given(text, 0, length);
    const std::wstring prefix(kHttpScheme);
    const bool hadScheme = given.compare(0, prefix.size(), prefix) == 0;
    const std::wstring rest = hadScheme ? given.substr(prefix.size()) : given;
    Check(host + path == rest, "host and path give back the URL without its scheme");
    Check(host.find(L'/') == std::wstring::npos, "the host holds no slash");
    Check(path.empty() || path[0] == L'/', "a path starts with its slash");
    Check(path.empty() == (rest.find(L'/') == std::wstring::npos), "a path exactly when there is a slash");
    // Only the one leading scheme goes: a second one stays in the host or path, unchanged.
    if (hadScheme && rest.compare(0, prefix.size(), prefix) == 0)
        Check(host == L"http:", "a doubled scheme is not taken off twice");

    FuzzContentCoding(text);
    return 0;
}
