// Reading a download URL, and the rules of a redirect's target.
#include "download/HttpUrl.h"

#include <algorithm>
#include <cwchar>

#include "platform/AsciiCase.h"
#include "platform/DecimalText.h"

namespace {

// Changes only A to Z, by arithmetic, so the result does not depend on the locale.
wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Only text is lowered, so prefix must be given in lower case, as the scheme constants are.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || Lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// One part of an inet_aton address: decimal, octal with a leading 0, hex with 0x.
bool ReadNumberPart(const std::wstring& text, uint64_t& value) {
    // An empty part comes from "1..2" or a trailing dot; neither is an address.
    if (text.empty())
        return false;
    unsigned base = 10;
    size_t i = 0;
    // A lone "0" takes neither branch and stays decimal. "010" is read in base 8 as 8, and "0x10"
    // in base 16 as 16.
    if (text.size() > 1 && text[0] == L'0' && Lower(text[1]) == L'x')
        base = 16, i = 2;
    else if (text.size() > 1 && text[0] == L'0')
        base = 8, i = 1;
    if (i == text.size() && base == 16)
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        wchar_t c = Lower(text[i]);
        unsigned digit = c >= L'0' && c <= L'9'   ? static_cast<unsigned>(c - L'0')
                         : c >= L'a' && c <= L'f' ? static_cast<unsigned>(c - L'a' + 10)
                                                  : 99;
        // 99 stands for a character that is no digit and fails in every base. "08" also ends here,
        // since 8 is no octal digit.
        if (digit >= base)
            return false;
        value = value * base + digit;
        // Tested after each digit, so value never exceeds 32 bits before the next step and the
        // 64-bit product cannot wrap.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

// Splits the text at its dots into one to four parts and packs them into a host-order address.
// address is written only on success, and a trailing dot is refused, so ClassifyHost removes it
// first.
bool ParseIPv4(const std::wstring& text, uint32_t& address) {
    uint64_t parts[4];
    size_t count = 0, start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        // The count test comes first: a fifth part must be refused before parts[count] would be
        // written past the array.
        if (count == 4 ||
            !ReadNumberPart(text.substr(start, dot == std::wstring::npos ? dot : dot - start), parts[count]))
            return false;
        ++count;
        if (dot == std::wstring::npos)
            break;
        start = dot + 1;
    }
    // The last part fills the bytes the earlier ones leave: "127.1" is 127.0.0.1.
    uint64_t value = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return false;
        value |= parts[i] << (24 - 8 * i);
    }
    // With two parts the last has 8 * 3 = 24 bits, so "127.1" gives 0x7F000000 | 1. With four
    // parts it has 8 bits and may be at most 255.
    uint64_t lastRoom = count == 1 ? 0xFFFFFFFFu : (1ull << (8 * (5 - count))) - 1;
    if (parts[count - 1] > lastRoom)
        return false;
    address = static_cast<uint32_t>(value | parts[count - 1]);
    return true;
}

// Takes the literal without its brackets. Groups are collected in reading order, while gap
// remembers how many stood before "::" (-1 without one); the zeros are filled in only at the end.
// out is written only on success.
bool ParseIPv6(const std::wstring& text, uint8_t out[16]) {
    uint16_t groups[8] = {};
    int count = 0, gap = -1;
    size_t i = 0;
    if (text.compare(0, 2, L"::") == 0) {
        gap = 0;
        i = 2;
    }
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != L':')
            ++end;
        std::wstring part = text.substr(i, end - i);
        if (part.find(L'.') != std::wstring::npos) { // an IPv4 tail
            uint32_t v4 = 0;
            // The IPv4 tail must be the last part and needs two free groups, hence at most six
            // before it. The character check refuses hex parts such as "0x7f", which ParseIPv4
            // alone would take.
            if (end != text.size() || count > 6 || !ParseIPv4(part, v4) ||
                part.find_first_not_of(L"0123456789.") != std::wstring::npos)
                return false;
            groups[count++] = static_cast<uint16_t>(v4 >> 16);
            groups[count++] = static_cast<uint16_t>(v4 & 0xFFFF);
            i = end;
            break;
        }
        // An empty part here means a stray colon, as in ":1" or ":::". The count test protects
        // groups from a ninth entry.
        if (part.empty() || part.size() > 4 || count == 8)
            return false;
        unsigned value = 0;
        for (wchar_t c : part) {
            c = Lower(c);
            if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
                return false;
            value = value * 16 + static_cast<unsigned>(c <= L'9' ? c - L'0' : c - L'a' + 10);
        }
        groups[count++] = static_cast<uint16_t>(value);
        if (end == text.size()) {
            i = end;
            break;
        }
        // A second "::" is refused, because the zeros could then be divided between the two in
        // more than one way.
        if (end + 1 < text.size() && text[end + 1] == L':') {
            if (gap >= 0)
                return false;
            gap = count;
            i = end + 2;
        } else {
            i = end + 1;
            if (i == text.size())
                return false; // a trailing single colon
        }
    }
    // Without "::" all eight groups must be written out; with it at most seven, so that it stands
    // for at least one zero group.
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    uint16_t full[8] = {};
    if (gap < 0) {
        for (int k = 0; k < 8; ++k)
            full[k] = groups[k];
    } else {
        for (int k = 0; k < gap; ++k)
            full[k] = groups[k];
        // Groups after the gap are aligned to the end. For "::1" gap is 0 and count is 1, so
        // groups[0] goes to full[7].
        for (int k = gap; k < count; ++k)
            full[8 - (count - k)] = groups[k];
    }
    for (int k = 0; k < 8; ++k) {
        out[2 * k] = static_cast<uint8_t>(full[k] >> 8);
        out[2 * k + 1] = static_cast<uint8_t>(full[k] & 0xFF);
    }
    return true;
}

} // namespace

bool IsPrintableAscii(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] <= L' ' || text[i] > L'~')
            return false;
    }
    return true;
}

// Changes host in place; a trailing dot may be gone even when the result is false.
bool ReduceHost(std::wstring& host) {
    if (!host.empty() && host[0] == L'[') {
        uint8_t v6[16];
        return host.size() > 2 && host.back() == L']' && ParseIPv6(host.substr(1, host.size() - 2), v6);
    }
    // "127.0.0.1." is the same address as "127.0.0.1" to a resolver: judged without its dot.
    if (!host.empty() && host.back() == L'.')
        host.pop_back();
    // Still refuses "a..", which has lost just one of its dots, and a host that was nothing but a
    // dot.
    if (host.empty() || host[0] == L'.' || host.back() == L'.' || host.find(L"..") != std::wstring::npos)
        return false;
    for (wchar_t c : host) {
        bool allowed =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
        if (!allowed)
            return false;
    }
    return true;
}

// Cuts the text in steps: scheme, then authority up to the first "/", "?" or "#", then the port
// off the authority's end. out is reset and partly filled before the later checks, so it means
// nothing when the result is false.
bool ParseHttpUrl(const wchar_t* url, size_t length, HttpUrl& out) {
    std::wstring text(url, length);
    if (!IsPrintableAscii(text.data(), text.size()))
        return false;
    out = HttpUrl();
    if (StartsWithNoCase(text, kHttpsScheme)) {
        out.secure = true;
        out.port = kHttpsPort;
        text.erase(0, std::wcslen(kHttpsScheme));
    } else if (StartsWithNoCase(text, kHttpScheme)) {
        // secure and port keep their defaults, which are those of plain http.
        text.erase(0, std::wcslen(kHttpScheme));
    } else if (text.find(L"://") != std::wstring::npos && text.find(L"://") < text.find_first_of(L"/?#")) {
        return false; // another scheme
    }
    size_t end = text.find_first_of(L"/?#");
    std::wstring authority = text.substr(0, end);
    std::wstring rest = end == std::wstring::npos ? L"" : text.substr(end);
    if (authority.find(L'@') != std::wstring::npos)
        return false;
    size_t colon = authority.rfind(L':');
    size_t bracket = authority.rfind(L']');
    // A colon inside brackets belongs to the IPv6 literal: "[::1]" has no port, while "[::1]:8080"
    // has one after the bracket.
    if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket)) {
        std::wstring port = authority.substr(colon + 1);
        // At most five digits keeps the value at 99999 or less, so wcstoul cannot overflow before
        // the range test. Signs and blanks, which wcstoul would accept, are refused here.
        if (port.empty() || port.size() > 5 || port.find_first_not_of(L"0123456789") != std::wstring::npos)
            return false;
        unsigned long value = std::wcstoul(port.c_str(), nullptr, 10);
        if (value == 0 || value > 65535)
            return false;
        out.port = static_cast<uint16_t>(value);
        authority.erase(colon);
    }
    // "a:b:80" or "http:x" without its "//" leave a colon or a bracket in the host: no host at all.
    if (!ReduceHost(authority))
        return false;
    out.host = authority;
    out.path = rest.substr(0, rest.find(L'#'));
    // A query directly after the host gets its slash: "host?q=1#top" gives "/?q=1".
    if (out.path.empty() || out.path[0] != L'/')
        out.path.insert(0, L"/");
    return true;
}

// The host still has its IPv6 brackets, so the port's colon stays distinct from the address.
// RedirectOf uses this text as the base for a relative Location.
std::wstring HttpUrlText(const HttpUrl& url) {
    std::wstring text = (url.secure ? kHttpsScheme : kHttpScheme) + url.host;
    if (url.port != (url.secure ? kHttpsPort : kHttpPort))
        text += L":" + DecimalText(url.port);
    return text + url.path;
}

HostKind ClassifyIPv4(uint32_t a) {
    struct Block {
        uint32_t base, mask;
    };
    // Addresses no public download server has: this network, private networks, carrier-grade
    // NAT, loopback, link-local, IETF protocol assignments, the documentation and benchmarking
    // ranges, multicast and the reserved rest.
    static const Block kBlocks[] = {
        {0x00000000u, 0xFF000000u}, // 0/8
        {0x0A000000u, 0xFF000000u}, // 10/8
        {0x64400000u, 0xFFC00000u}, // 100.64/10
        {0x7F000000u, 0xFF000000u}, // 127/8
        {0xA9FE0000u, 0xFFFF0000u}, // 169.254/16
        {0xAC100000u, 0xFFF00000u}, // 172.16/12
        {0xC0000000u, 0xFFFFFF00u}, // 192.0.0/24
        {0xC0000200u, 0xFFFFFF00u}, // 192.0.2/24
        {0xC0A80000u, 0xFFFF0000u}, // 192.168/16
        {0xC6120000u, 0xFFFE0000u}, // 198.18/15
        {0xC6336400u, 0xFFFFFF00u}, // 198.51.100/24
        {0xCB007100u, 0xFFFFFF00u}, // 203.0.113/24
        {0xE0000000u, 0xE0000000u}, // 224/3: multicast and reserved
    };
    for (const Block& block : kBlocks) {
        if ((a & block.mask) == block.base)
            return HostKind::Private;
    }
    return HostKind::Public;
}

namespace {

// Reads four network-order bytes into the host-order value ClassifyIPv4 takes. The casts come
// before the shifts because a byte of 0x80 or more, promoted to int, would be shifted into the
// sign bit.
uint32_t IPv4At(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool AllZero(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

} // namespace

// Forms that carry an IPv4 address are tried first and take that address's verdict; the fixed
// ranges follow, and whatever matches none of them is Public.
HostKind ClassifyIPv6(const uint8_t a[16]) {
    static const uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kTranslated[4] = {0xFF, 0xFF, 0x00, 0x00};
    // An IPv4 address carried in IPv6 is judged as IPv4: mapped ::ffff:a.b.c.d, compatible
    // ::a.b.c.d, translated ::ffff:0:a.b.c.d, the NAT64 prefixes and 6to4 2002::/16.
    if (AllZero(a, 10) && ((a[10] == 0xFF && a[11] == 0xFF) || (a[10] == 0 && a[11] == 0))) {
        uint32_t v4 = IPv4At(a + 12);
        // A mapped address is judged whatever its value; without the FF FF marker, 0 and 1 are the
        // IPv6 addresses :: and ::1 and not carried IPv4.
        if (a[10] == 0xFF || v4 > 1)
            return ClassifyIPv4(v4);
        return HostKind::Private; // :: and ::1
    }
    if (AllZero(a, 8) && std::equal(kTranslated, kTranslated + 4, a + 8))
        return ClassifyIPv4(IPv4At(a + 12));
    if (std::equal(kNat64, kNat64 + 12, a))
        return ClassifyIPv4(IPv4At(a + 12));
    if (a[0] == 0x20 && a[1] == 0x02)
        return ClassifyIPv4(IPv4At(a + 2));
    // 64:ff9b:1::/48 is for a network's own translators, which may put the IPv4 address at any
    // of several places inside it; no address in it is reachable from the internet.
    if (std::equal(kNat64, kNat64 + 4, a) && a[4] == 0 && a[5] == 1)
        return HostKind::Private;
    // Teredo 2001::/32 carries a relay's and an obfuscated client's IPv4 address, either of which
    // may be one of the local network's: never a download server's own address.
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0 && a[3] == 0)
        return HostKind::Private;
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) // 2001:db8::/32, documentation
        return HostKind::Private;
    if ((a[0] & 0xFE) == 0xFC) // fc00::/7, unique local
        return HostKind::Private;
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) // fe80::/10, link-local
        return HostKind::Private;
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) // fec0::/10, old site-local
        return HostKind::Private;
    if (a[0] == 0xFF) // multicast
        return HostKind::Private;
    return HostKind::Public;
}

// Name means only that no literal address could be read; the name is not resolved here. RedirectOf
// passes such hosts on to ResolveHost.
HostKind ClassifyHost(const std::wstring& text) {
    std::wstring host = text;
    if (!host.empty() && host.back() == L'.')
        host.pop_back();
    if (!host.empty() && host[0] == L'[') {
        uint8_t v6[16];
        if (host.size() < 2 || host.back() != L']' || !ParseIPv6(host.substr(1, host.size() - 2), v6))
            return HostKind::Name;
        return ClassifyIPv6(v6);
    }
    uint32_t v4 = 0;
    return ParseIPv4(host, v4) ? ClassifyIPv4(v4) : HostKind::Name;
}

RedirectVerdict JudgeRedirect(const HttpUrl& from, const std::wstring& target, const std::wstring& startHost,
                              HttpUrl& next) {
    // Tested before parsing, because ParseHttpUrl would take a text without a scheme as plain
    // http.
    const bool hasScheme = StartsWithNoCase(target, kHttpScheme) || StartsWithNoCase(target, kHttpsScheme);
    if (!hasScheme) {
        size_t colon = target.find(L':'), slash = target.find(L'/');
        return colon != std::wstring::npos && (slash == std::wstring::npos || colon < slash)
                   ? RedirectVerdict::OtherScheme
                   : RedirectVerdict::Unusable;
    }
    if (!ParseHttpUrl(target.data(), target.size(), next))
        return RedirectVerdict::Unusable;
    // Comes before the port test, so a step from https down to http is reported as that, whatever
    // its port.
    if (from.secure && !next.secure)
        return RedirectVerdict::OtherScheme;
    if (next.port != (next.secure ? kHttpsPort : kHttpPort))
        return RedirectVerdict::OtherPort;
    // Sees literal addresses only. A host name passes here, and RedirectOf afterwards checks what
    // it resolves to.
    if (ClassifyHost(next.host) == HostKind::Private && !SameAsciiNoCase(next.host, startHost))
        return RedirectVerdict::PrivateAddress;
    return RedirectVerdict::Follow;
}
