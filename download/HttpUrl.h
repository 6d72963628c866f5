// Reading a download URL into what the connection needs, and the rules a redirect's target must
// keep before anything is sent there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The scheme prefixes a URL may start with.
const wchar_t kHttpScheme[] = L"http://";
const wchar_t kHttpsScheme[] = L"https://";
const uint16_t kHttpPort = 80;
const uint16_t kHttpsPort = 443;

struct HttpUrl {
    bool secure = false;
    std::wstring host; // an IPv6 literal keeps its brackets
    uint16_t port = kHttpPort;
    std::wstring path; // from the first "/" on, query included, fragment dropped; "/" when empty
};

// Whether every character of text is printable ASCII ("!" to "~"): no blank, no control
// character (C1 ones included) and nothing beyond ASCII.
bool IsPrintableAscii(const wchar_t* text, size_t length);
// Reduces a host text to the one form it is judged and connected by: a bracketed IPv6 literal, or
// a name or IPv4 address of ASCII letters, digits, hyphens and dots without an empty label, one
// trailing dot dropped ("127.0.0.1." is 127.0.0.1 to a resolver). False for anything else: a
// percent sign, a backslash, a character beyond ASCII; such a host would be read differently by
// whoever resolves it.
bool ReduceHost(std::wstring& host);

// Reads "http://host[:port]/path" or "https://...", the scheme in either case; without a scheme
// the URL is plain http. False for a host ReduceHost refuses, user information ("@"), a port that
// is not a number from 1 to 65535, or any character that is not printable ASCII anywhere: such
// text is never handed on. The host is kept in its reduced form.
bool ParseHttpUrl(const wchar_t* url, size_t length, HttpUrl& out);
// The URL as text; the port only where it is not the scheme's standard one.
std::wstring HttpUrlText(const HttpUrl& url);

// What a host text names, as far as it is a literal address.
enum class HostKind {
    Name,    // not a literal address: a name to resolve
    Public,  // a literal address of the internet
    Private, // loopback, link-local, private, unspecified, carrier-grade NAT, multicast, IETF
             // protocol assignments, documentation or benchmarking; carried in IPv6 or not; Teredo
             // and the local-use NAT64 prefix 64:ff9b:1::/48 whatever they carry
};
// The class of an IPv4 address in host order, and of an IPv6 address (16 bytes, network order).
HostKind ClassifyIPv4(uint32_t address);
HostKind ClassifyIPv6(const uint8_t address[16]);
// Classifies a host text: dotted IPv4 in every form a resolver accepts ("127.1", "0x7f.1",
// "2130706433", a trailing dot), or a bracketed IPv6 literal.
HostKind ClassifyHost(const std::wstring& host);

enum class RedirectVerdict {
    Follow,
    Unusable,       // not printable ASCII, user information or no usable host: not a URL we send
    OtherScheme,    // neither http nor https, or https down to http
    OtherPort,      // not the standard port of its scheme
    PrivateAddress, // a literal loopback, link-local or private address other than the download's own host
};
// Judges the absolute URL a redirect leads to (already combined with the URL it came from). A
// redirect may keep its scheme or go from http up to https, only to that scheme's standard port,
// and to a literal private address only when that is the host the download was given itself.
// next holds the parsed target when Follow.
RedirectVerdict JudgeRedirect(const HttpUrl& from, const std::wstring& target, const std::wstring& startHost,
                              HttpUrl& next);
