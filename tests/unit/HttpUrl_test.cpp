// Reading a download URL, telling private addresses apart, and the rules a redirect
// must keep.
#include "download/HttpUrl.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}
} // namespace

namespace {

struct ParseCase {
    const wchar_t* url;
    bool valid;
    bool secure;
    const wchar_t* host;
    uint16_t port;
    const wchar_t* path;
};

class ParseHttpUrlTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHttpUrlTest, ReadsSchemeHostPortAndPath) {
    const ParseCase& c = GetParam();
    HttpUrl url;
    ASSERT_EQ(c.valid, ParseHttpUrl(c.url, std::wcslen(c.url), url)) << testing::PrintToString(std::wstring(c.url));
    if (!c.valid)
        return;
    EXPECT_EQ(c.secure, url.secure);
    EXPECT_EQ(c.host, url.host);
    EXPECT_EQ(c.port, url.port);
    EXPECT_EQ(c.path, url.path);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseHttpUrlTest,
    ::testing::Values(
        ParseCase{L"http://download.example/dir/file.exe", true, false, L"download.example", 80, L"/dir/file.exe"},
        ParseCase{L"HTTPS://download.example/f?x=1#part", true, true, L"download.example", 443, L"/f?x=1"},
        ParseCase{L"download.example/f", true, false, L"download.example", 80, L"/f"},
        ParseCase{L"https://download.example", true, true, L"download.example", 443, L"/"},
        ParseCase{L"https://download.example:8443/f", true, true, L"download.example", 8443, L"/f"},
        ParseCase{L"http://[::1]:8080/f", true, false, L"[::1]", 8080, L"/f"},
        ParseCase{L"http://download.example?q", true, false, L"download.example", 80, L"/?q"},
        ParseCase{L"ftp://download.example/f", false, false, L"", 0, L""},
        ParseCase{L"http:///f", false, false, L"", 0, L""},
        ParseCase{L"http://user:secret@download.example/f", false, false, L"", 0, L""},
        ParseCase{L"http://download.example:0/f", false, false, L"", 0, L""},
        ParseCase{L"http://download.example:65536/f", false, false, L"", 0, L""},
        ParseCase{L"http://download.example:/f", false, false, L"", 0, L""},
        ParseCase{L"http://download.example/a b", false, false, L"", 0, L""},
        ParseCase{L"http://download.example/a\tb", false, false, L"", 0, L""},
        ParseCase{L"http://download.example/a\x01", false, false, L"", 0, L""},
        ParseCase{L"http://download.example/a\r\nX-Injected: 1", false, false, L"", 0, L""},
        ParseCase{L"http://[::1/f", false, false, L"", 0, L""},
        // A colon or bracket left in a host is no host at all; a scheme without "//" is not one.
        ParseCase{L"http://a:b:80/f", false, false, L"", 0, L""},
        ParseCase{L"http:download.example:80/f", false, false, L"", 0, L""},
        ParseCase{L"http://a]b/f", false, false, L"", 0, L""}));

struct HostCase {
    const wchar_t* host;
    HostKind kind;
};

class ClassifyHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(ClassifyHostTest, TellsPrivateAddressesFromPublicOnesAndNames) {
    EXPECT_EQ(GetParam().kind, ClassifyHost(GetParam().host)) << testing::PrintToString(std::wstring(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ClassifyHostTest,
    ::testing::Values(
        HostCase{L"127.0.0.1", HostKind::Private}, HostCase{L"127.0.0.2", HostKind::Private},
        HostCase{L"127.1", HostKind::Private}, HostCase{L"0x7f.1", HostKind::Private},
        HostCase{L"2130706433", HostKind::Private}, HostCase{L"017700000001", HostKind::Private},
        HostCase{L"10.1.2.3", HostKind::Private}, HostCase{L"172.16.0.1", HostKind::Private},
        HostCase{L"172.31.255.255", HostKind::Private}, HostCase{L"172.32.0.1", HostKind::Public},
        HostCase{L"192.168.1.1", HostKind::Private}, HostCase{L"169.254.169.254", HostKind::Private},
        HostCase{L"100.64.0.1", HostKind::Private}, HostCase{L"0.0.0.0", HostKind::Private},
        HostCase{L"224.0.0.1", HostKind::Private}, HostCase{L"93.184.216.34", HostKind::Public},
        HostCase{L"[::1]", HostKind::Private}, HostCase{L"[::]", HostKind::Private},
        HostCase{L"[fe80::1]", HostKind::Private}, HostCase{L"[fd00::5]", HostKind::Private},
        HostCase{L"[::ffff:127.0.0.1]", HostKind::Private}, HostCase{L"[::ffff:7f00:1]", HostKind::Private},
        HostCase{L"[2606:4700::1]", HostKind::Public}, HostCase{L"localhost", HostKind::Name},
        HostCase{L"download.example", HostKind::Name}, HostCase{L"1.2.3.4.5", HostKind::Name},
        HostCase{L"256.1.1.1", HostKind::Name}, HostCase{L"08.1.1.1", HostKind::Name},
        // Benchmarking, IETF protocol assignments and the three documentation ranges,
        // each with its first address outside.
        HostCase{L"198.18.0.1", HostKind::Private}, HostCase{L"198.19.255.255", HostKind::Private},
        HostCase{L"198.20.0.1", HostKind::Public}, HostCase{L"192.0.0.8", HostKind::Private},
        HostCase{L"192.0.1.1", HostKind::Public}, HostCase{L"192.0.2.1", HostKind::Private},
        HostCase{L"198.51.100.7", HostKind::Private}, HostCase{L"198.51.101.1", HostKind::Public},
        HostCase{L"203.0.113.9", HostKind::Private}, HostCase{L"203.0.114.1", HostKind::Public},
        HostCase{L"127.0.0.1.", HostKind::Private}, HostCase{L"[2001:db8::1]", HostKind::Private},
        // IPv4 carried in IPv6: judged by the IPv4 address inside.
        HostCase{L"[64:ff9b::7f00:1]", HostKind::Private}, HostCase{L"[64:ff9b::10.0.0.1]", HostKind::Private},
        HostCase{L"[64:ff9b::5db8:d822]", HostKind::Public}, HostCase{L"[64:ff9b:1::a9fe:a9fe]", HostKind::Private},
        HostCase{L"[64:ff9b:1:2:3:4:7f00:1]", HostKind::Private},
        // The local-use NAT64 prefix is judged by itself, wherever a translator put the IPv4 address
        // (here 10.0.0.1 right after a /56 prefix, public bytes last).
        HostCase{L"[64:ff9b:1::5db8:d822]", HostKind::Private},
        HostCase{L"[64:ff9b:1:a:0:1:5db8:d822]", HostKind::Private},
        HostCase{L"[64:ff9b:2::5db8:d822]", HostKind::Public},
        // Teredo: a relay's and a client's IPv4 address inside, obfuscated; next to it, a public address.
        HostCase{L"[2001:0:5db8:d822::1]", HostKind::Private}, HostCase{L"[2001::a00:1]", HostKind::Private},
        HostCase{L"[2001:4860::8888]", HostKind::Public}, HostCase{L"[2002:7f00:1::1]", HostKind::Private},
        HostCase{L"[2002:c0a8:101::]", HostKind::Private}, HostCase{L"[2002:5db8:d822::1]", HostKind::Public},
        HostCase{L"[::ffff:0:127.0.0.1]", HostKind::Private}, HostCase{L"[::ffff:0:93.184.216.34]", HostKind::Public}));

// A host is reduced to its ASCII form, or refused.
struct ReduceCase {
    const wchar_t* host;
    const wchar_t* reduced; // null: refused
};

class ReduceHostTest : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ReduceHostTest, KeepsOnlyTheAsciiForm) {
    std::wstring host = GetParam().host;
    bool kept = ReduceHost(host);
    ASSERT_EQ(GetParam().reduced != nullptr, kept) << Narrow(GetParam().host);
    if (kept) {
        EXPECT_EQ(GetParam().reduced, host);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReduceHostTest,
    ::testing::Values(ReduceCase{L"download.example", L"download.example"},
                      ReduceCase{L"Down-Load.Example", L"Down-Load.Example"}, ReduceCase{L"127.0.0.1.", L"127.0.0.1"},
                      ReduceCase{L"download.example.", L"download.example"}, ReduceCase{L"[::1]", L"[::1]"},
                      ReduceCase{L"127.0.0.1..", nullptr}, ReduceCase{L".example", nullptr},
                      ReduceCase{L"a..example", nullptr}, ReduceCase{L".", nullptr}, ReduceCase{L"", nullptr},
                      ReduceCase{L"\u00e9.example", nullptr}, ReduceCase{L"\xff11\xff12\xff17.0.0.1", nullptr},
                      ReduceCase{L"%31%32%37.0.0.1", nullptr}, ReduceCase{L"a\\b.example", nullptr},
                      ReduceCase{L"a_b.example", nullptr}, ReduceCase{L"[::1", nullptr},
                      ReduceCase{L"[fe80::1%25eth0]", nullptr}, ReduceCase{L"a:b", nullptr}));

struct RedirectCase {
    const wchar_t* from;
    const wchar_t* target;
    RedirectVerdict verdict;
};

class JudgeRedirectTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(JudgeRedirectTest, FollowsOnlyWhatTheRulesAllow) {
    const RedirectCase& c = GetParam();
    HttpUrl from, next;
    ASSERT_TRUE(ParseHttpUrl(c.from, std::wcslen(c.from), from));
    EXPECT_EQ(c.verdict, JudgeRedirect(from, c.target, L"127.0.0.1", next)) << Narrow(c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, JudgeRedirectTest,
    ::testing::Values(RedirectCase{L"http://a.example/", L"http://b.example/f", RedirectVerdict::Follow},
                      RedirectCase{L"http://a.example/", L"https://b.example/f", RedirectVerdict::Follow},
                      RedirectCase{L"https://a.example/", L"https://b.example/f", RedirectVerdict::Follow},
                      RedirectCase{L"https://a.example/", L"http://b.example/f", RedirectVerdict::OtherScheme},
                      RedirectCase{L"http://a.example/", L"ftp://b.example/f", RedirectVerdict::OtherScheme},
                      RedirectCase{L"http://a.example/", L"file:///c:/windows", RedirectVerdict::OtherScheme},
                      RedirectCase{L"http://a.example/", L"http://b.example:8080/f", RedirectVerdict::OtherPort},
                      RedirectCase{L"http://a.example/", L"https://b.example:80/f", RedirectVerdict::OtherPort},
                      RedirectCase{L"http://a.example/", L"http://b.example:80/f", RedirectVerdict::Follow},
                      RedirectCase{L"http://a.example/", L"http://127.0.0.2/f", RedirectVerdict::PrivateAddress},
                      RedirectCase{L"http://a.example/", L"http://[::1]/f", RedirectVerdict::PrivateAddress},
                      RedirectCase{L"http://a.example/", L"http://169.254.169.254/", RedirectVerdict::PrivateAddress},
                      // The download's own host may be a private address: a vendor's build for its own network.
                      RedirectCase{L"http://127.0.0.1/", L"http://127.0.0.1/f", RedirectVerdict::Follow},
                      RedirectCase{L"http://a.example/", L"http://b.example/a b", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://b.example/\x01", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://u:p@b.example/", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"//b.example/", RedirectVerdict::Unusable},
                      // C1 controls (as WinINet hands over bytes 0x80 to 0x9F) and anything else
                      // beyond ASCII, in the host or the path.
                      RedirectCase{L"http://a.example/", L"http://b.example/\x85", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://b.example/\x9f", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://\u00e9.example/", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://%31%32%37.0.0.1/", RedirectVerdict::Unusable},
                      RedirectCase{L"http://a.example/", L"http://127.0.0.2./f", RedirectVerdict::PrivateAddress},
                      RedirectCase{L"http://a.example/", L"http://198.18.0.1/f", RedirectVerdict::PrivateAddress},
                      RedirectCase{L"http://a.example/", L"http://[64:ff9b::a9fe:a9fe]/",
                                   RedirectVerdict::PrivateAddress},
                      RedirectCase{L"http://a.example/", L"http://[2002:a00:1::]/", RedirectVerdict::PrivateAddress}));

TEST(HttpUrlText, GivesThePortOnlyWhereItIsNotTheStandardOne) {
    HttpUrl url;
    url.host = L"a.example";
    url.path = L"/f";
    EXPECT_EQ(L"http://a.example/f", HttpUrlText(url));
    url.secure = true;
    url.port = kHttpsPort;
    EXPECT_EQ(L"https://a.example/f", HttpUrlText(url));
    url.port = 8443;
    EXPECT_EQ(L"https://a.example:8443/f", HttpUrlText(url));
}

} // namespace
