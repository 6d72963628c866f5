// The download URL read with arbitrary text: the first byte picks how the rest becomes wide
// characters (pairs of bytes as UTF-16 units, or one byte each as plain ASCII/Latin-1), whether a
// scheme is put in front, and how much of the text is handed over. The parser reads only the given
// characters (a private copy of exactly that many, unterminated); what it accepts is printable
// ASCII with its host in reduced form, reads back the same from its own text, and a redirect to it is followed only
// within the rules. The same text, up to its first zero, is also read as a Content-Encoding value.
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
    if (word.find(L',') != std::wstring::npos)
        return ContentCoding::Stacked;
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

bool EqualUrl(const HttpUrl& a, const HttpUrl& b) {
    return a.secure == b.secure && a.host == b.host && a.port == b.port && a.path == b.path;
}

bool LowerEqual(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i] >= L'A' && a[i] <= L'Z' ? static_cast<wchar_t>(a[i] - L'A' + L'a') : a[i];
        wchar_t y = b[i] >= L'A' && b[i] <= L'Z' ? static_cast<wchar_t>(b[i] - L'A' + L'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

void FuzzRedirect(const HttpUrl& from, const std::wstring& target, const std::wstring& startHost) {
    HttpUrl next;
    if (JudgeRedirect(from, target, startHost, next) != RedirectVerdict::Follow)
        return;
    Check(!from.secure || next.secure, "never down from https to http");
    Check(next.port == (next.secure ? kHttpsPort : kHttpPort), "only to the scheme's standard port");
    Check(ClassifyHost(next.host) != HostKind::Private || LowerEqual(next.host, startHost),
          "a private address only when it is the download's own host");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool pairs = data[0] & 1;
    const bool scheme = data[0] & 2;
    const bool secureScheme = data[0] & 8;
    // Only a prefix of the text is handed over, so the characters after it must stay unread.
    const bool cut = data[0] & 4;
    std::wstring text = WideText(data + 1, size - 1, pairs);
    if (scheme)
        text.insert(0, secureScheme ? kHttpsScheme : kHttpScheme);
    size_t length = text.size();
    if (cut && length > 0)
        length = static_cast<size_t>(data[size - 1]) % (length + 1);

    std::unique_ptr<wchar_t[]> url(new wchar_t[length ? length : 1]);
    std::wstring(text, 0, length).copy(url.get(), length);
    const std::wstring given(text, 0, length);
    HttpUrl parsed;
    if (ParseHttpUrl(url.get(), length, parsed)) {
        Check(!parsed.host.empty(), "a host");
        Check(parsed.port != 0, "a port");
        Check(!parsed.path.empty() && parsed.path[0] == L'/', "a path starts with its slash");
        for (const std::wstring* part : {&parsed.host, &parsed.path})
            for (wchar_t c : *part)
                Check(c > L' ' && c <= L'~', "only printable ASCII is handed on");
        std::wstring host = parsed.host;
        Check(ReduceHost(host) && host == parsed.host, "the host is kept in its reduced form");
        const std::wstring again = HttpUrlText(parsed);
        HttpUrl reread;
        Check(ParseHttpUrl(again.data(), again.size(), reread) && EqualUrl(parsed, reread),
              "the URL's own text reads back the same");
        // The same text as a redirect's target, from either scheme, with the download's own host
        // either the target's or another.
        for (bool fromSecure : {false, true}) {
            HttpUrl from;
            from.secure = fromSecure;
            from.port = fromSecure ? kHttpsPort : kHttpPort;
            from.host = L"download.example";
            from.path = L"/";
            FuzzRedirect(from, given, from.host);
            FuzzRedirect(from, given, parsed.host);
        }
    } else {
        HttpUrl from;
        from.host = L"download.example";
        from.path = L"/";
        HttpUrl next;
        Check(JudgeRedirect(from, given, from.host, next) != RedirectVerdict::Follow,
              "what the parser refuses is never followed");
    }

    FuzzContentCoding(text);
    return 0;
}
