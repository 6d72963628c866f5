// azHTTP against the local HTTP server (tests/server/http_fixture.py on 127.0.0.1:80, started by
// CTest): bodies as sent and encoded, errors, cut-off, silent and trickling servers, bounds, the
// stop request, redirects, and the request exactly as the server received it.
#include "download/Http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "download/HttpRequestHeaders.h"
#include "tests/win/support/TestPage.h"

namespace {

const wchar_t kAgent[] = L"Opera/9.64 (Windows NT 5.1; U; ru) Presto/2.1.1";
const std::wstring kServer = L"http://127.0.0.1";

std::string BodyOf(const azHTTP& http) {
    return std::string(reinterpret_cast<const char*>(http.Body()), static_cast<size_t>(http.BodyLength()));
}

std::string Installer() {
    return ReadFileBytes(GLOWDEX_STANDIN_INSTALLER);
}

// Runs Get on another thread, so a request that never ends fails the test instead of hanging it.
bool GetWithin(azHTTP& http, const std::wstring& url, DWORD deadlineMs, bool* finished) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool result = false;
    std::thread worker([&] {
        result = http.Get(url.c_str());
        SetEvent(done);
    });
    *finished = WaitForSingleObject(done, deadlineMs) == WAIT_OBJECT_0;
    if (*finished)
        worker.join();
    else
        worker.detach(); // the process ends with the failed test
    CloseHandle(done);
    return result;
}

class HttpTest : public ::testing::Test {
protected:
    azHTTP http{kAgent, nullptr, nullptr, nullptr};
    TempFolder temp;
};

struct EncodedCase {
    const wchar_t* route;
};

class EncodedBodyTest : public HttpTest, public ::testing::WithParamInterface<EncodedCase> {};

// However it travelled, the installer arrives byte for byte.
TEST_P(EncodedBodyTest, ArrivesAsTheServedFile) {
    std::wstring url = kServer + GetParam().route + L"/bin/playclaw5.3045.exe";
    ASSERT_TRUE(http.Get(url.c_str())) << "route " << testing::PrintToString(std::wstring(GetParam().route));
    EXPECT_TRUE(BodyOf(http) == Installer());
    EXPECT_EQ(0, http.Body()[http.BodyLength()]) << "a zero byte follows the body";
}

INSTANTIATE_TEST_SUITE_P(Routes, EncodedBodyTest,
                         ::testing::Values(EncodedCase{L""}, EncodedCase{L"/gzip"}, EncodedCase{L"/xgzip"},
                                           EncodedCase{L"/deflate"}, EncodedCase{L"/rawdeflate"},
                                           EncodedCase{L"/chunked"}, EncodedCase{L"/chunked/gzip"},
                                           EncodedCase{L"/gzipmembers"}));

TEST_F(HttpTest, RequestReachesTheServerWithTheFixedHeaderLines) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/echo"));
    std::string head = BodyOf(http);
    SCOPED_TRACE(head);
    ASSERT_EQ(0u, head.find("GET /echo HTTP/1.1\r\n"));
    ASSERT_GE(head.size(), 4u);
    EXPECT_EQ("\r\n\r\n", head.substr(head.size() - 4)) << "no body follows the header";
    size_t previous = 0;
    for (const wchar_t* line : kRequestHeaderLines) {
        std::string whole = "\r\n" + Ansi(line) + "\r\n";
        size_t at = head.find(whole);
        ASSERT_NE(std::string::npos, at) << Ansi(line);
        EXPECT_EQ(std::string::npos, head.find(whole, at + 1)) << "added once: " << Ansi(line);
        EXPECT_GT(at, previous) << "in order: " << Ansi(line);
        previous = at;
    }
    EXPECT_NE(std::string::npos, head.find("\r\nUser-Agent: " + Ansi(kAgent) + "\r\n"));
    EXPECT_NE(std::string::npos, head.find("\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(HttpTest, UrlWithoutTheSchemeOrPathStillReachesTheServer) {
    ASSERT_TRUE(http.Get(L"127.0.0.1/echo"));
    EXPECT_EQ(0u, BodyOf(http).find("GET /echo HTTP/1.1\r\n"));
    // An empty path is sent as "/", which the server does not serve: its error page comes back.
    ASSERT_TRUE(http.Get(L"http://127.0.0.1"));
    EXPECT_NE(std::string::npos, BodyOf(http).find("Not Found"));
}

TEST_F(HttpTest, StandardPortMayBeNamedAndOtherSchemesAreRefused) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1:80/echo"));
    EXPECT_EQ(0u, BodyOf(http).find("GET /echo HTTP/1.1\r\n"));
    EXPECT_FALSE(http.Get(L"ftp://127.0.0.1/echo"));
    EXPECT_EQ(0, http.BodyLength());
}

TEST_F(HttpTest, ErrorPageIsTheBodyAndIsSaved) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/notfound/bin/playclaw5.3045.exe"));
    std::string page = BodyOf(http);
    EXPECT_NE(std::string::npos, page.find("<h1>Not Found</h1>"));
    std::wstring file = temp.File(L"page.html");
    ASSERT_TRUE(http.SaveToFile(file.c_str()));
    EXPECT_EQ(page, ReadFileBytes(file));
}

TEST_F(HttpTest, SaveReplacesAnExistingFile) {
    std::wstring file = temp.File(L"saved.bin");
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/70000"));
    ASSERT_TRUE(http.SaveToFile(file.c_str()));
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/3"));
    ASSERT_TRUE(http.SaveToFile(file.c_str()));
    EXPECT_EQ(std::string(3, '\0'), ReadFileBytes(file));
}

// Requests that end with nothing held: Get false, SaveToFile false and no file made.
struct FailureCase {
    const wchar_t* url;
    const char* what;
};

class FailedRequestTest : public HttpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRequestTest, HoldsNothingAndSavesNothing) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/50000")) << "a body from before must not survive";
    EXPECT_FALSE(http.Get(GetParam().url)) << GetParam().what;
    EXPECT_EQ(0, http.BodyLength()) << GetParam().what;
    std::wstring file = temp.File(L"none.bin");
    EXPECT_FALSE(http.SaveToFile(file.c_str()));
    EXPECT_FALSE(FileExists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRequestTest,
    ::testing::Values(FailureCase{L"http://127.0.0.1/empty/zeros/10", "empty body"},
                      FailureCase{L"http://127.0.0.1/cut/bin/playclaw5.3045.exe", "body cut off mid-transfer"},
                      FailureCase{L"http://127.0.0.1/cut/gzip/bin/playclaw5.3045.exe", "encoded body cut off"},
                      FailureCase{L"http://127.0.0.1/gzip/zeros/1048576", "decodes to more than seven times"},
                      FailureCase{L"http://127.0.0.1/chunked/bomb/echo", "bomb without a declared length"},
                      FailureCase{L"http://no-such-host.invalid/file.exe", "no server"}));

TEST_F(HttpTest, BombIsStoppedWithoutTakingTheMemory) {
    ASSERT_FALSE(http.Get(L"http://127.0.0.1/bomb/echo"));
    EXPECT_LT(http.BodyCapacity(), 8 << 20) << "the received bytes alone were held, never the decoded flood";
}

TEST_F(HttpTest, BodyOverTheSizeLimitIsRefusedWithOrWithoutADeclaredLength) {
    HttpLimits limits = DefaultHttpLimits();
    limits.bodyLimit = 100000;
    http.SetLimits(limits);
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/random/100000"));
    EXPECT_EQ(100000, http.BodyLength());
    for (const wchar_t* url : {L"http://127.0.0.1/random/100001", L"http://127.0.0.1/chunked/random/100001",
                               L"http://127.0.0.1/gzip/random/100001"}) {
        EXPECT_FALSE(http.Get(url)) << Ansi(url);
        EXPECT_EQ(HttpFailure::TooLarge, http.Failure()) << Ansi(url);
        EXPECT_EQ(0, http.BodyLength());
    }
    // Zeros decode to far more than seven times their gzip size: that is a bomb first.
    EXPECT_FALSE(http.Get(L"http://127.0.0.1/gzip/zeros/100001"));
    EXPECT_EQ(HttpFailure::Bomb, http.Failure());
}

TEST_F(HttpTest, SilentServerEndsTheRequestAfterTheTimeOut) {
    HttpLimits limits = DefaultHttpLimits();
    limits.stepTimeoutMs = 1500;
    http.SetLimits(limits);
    bool finished = false;
    EXPECT_FALSE(GetWithin(http, L"http://127.0.0.1/silent/zeros/10", 60000, &finished));
    ASSERT_TRUE(finished) << "the request never ended";
    EXPECT_EQ(0, http.BodyLength());
}

TEST_F(HttpTest, SecondGetKeepsTheLargerBufferAndHoldsOnlyTheSecondBody) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/100000"));
    int32_t capacity = http.BodyCapacity();
    EXPECT_EQ(122880, capacity);
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/echo"));
    EXPECT_EQ(capacity, http.BodyCapacity());
    EXPECT_EQ(0u, BodyOf(http).find("GET /echo "));
    EXPECT_EQ(BodyOf(http).size(), strlen(reinterpret_cast<const char*>(http.Body())));
}

TEST_F(HttpTest, BodyLeavingExactlyAThousandBytesFreeGrowsTheBuffer) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/29719"));
    EXPECT_EQ(30720, http.BodyCapacity());
    azHTTP fresh(kAgent, nullptr, nullptr, nullptr);
    ASSERT_TRUE(fresh.Get(L"http://127.0.0.1/zeros/29720"));
    EXPECT_EQ(61440, fresh.BodyCapacity());
}

// A server that keeps sending, too slowly, never trips the step time-out: the deadline of the whole
// Get or the least progress ends it, with nothing held.
struct SlowCase {
    const char* name;
    const wchar_t* url;
    DWORD deadlineMs;
    DWORD progressWindowMs;
    HttpFailure failure;
};

const SlowCase kSlowCases[] = {
    {"TrickledBodyPastTheDeadline", L"http://127.0.0.1/trickle/zeros/100000", 2000, 600000,
     HttpFailure::DeadlinePassed},
    {"TrickledHeadPastTheDeadline", L"http://127.0.0.1/tricklehead/zeros/10", 2000, 600000,
     HttpFailure::DeadlinePassed},
    {"TrickledBodyBelowTheLeastProgress", L"http://127.0.0.1/trickle/zeros/100000", 600000, 1500, HttpFailure::TooSlow},
    {"TrickledHeadBelowTheLeastProgress", L"http://127.0.0.1/tricklehead/zeros/10", 600000, 1500, HttpFailure::TooSlow},
};

class SlowServerTest : public HttpTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowServerTest, EndsTheGetByItsRule) {
    HttpLimits limits = DefaultHttpLimits();
    limits.deadlineMs = GetParam().deadlineMs;
    limits.progressWindowMs = GetParam().progressWindowMs;
    limits.progressBytes = 1000;
    http.SetLimits(limits);
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/50000")) << "a body from before must not survive";
    ULONGLONG started = GetTickCount64();
    bool finished = false;
    EXPECT_FALSE(GetWithin(http, GetParam().url, 20000, &finished));
    ASSERT_TRUE(finished) << "the request was not ended by its rule";
    EXPECT_LT(GetTickCount64() - started, std::min(GetParam().deadlineMs, GetParam().progressWindowMs) + 3000u);
    EXPECT_EQ(GetParam().failure, http.Failure());
    EXPECT_EQ(0, http.BodyLength());
    EXPECT_FALSE(http.SaveToFile(temp.File(L"none.bin").c_str()));
    // The object is whole afterwards: the next Get works.
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/zeros/10"));
}

INSTANTIATE_TEST_SUITE_P(Rules, SlowServerTest, ::testing::ValuesIn(kSlowCases),
                         [](const ::testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

TEST_F(HttpTest, ASteadyDownloadIsNotEndedByTheLeastProgress) {
    HttpLimits limits = DefaultHttpLimits();
    limits.progressWindowMs = 1000;
    limits.progressBytes = 1;
    http.SetLimits(limits);
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/random/4000000"));
    EXPECT_EQ(4000000, http.BodyLength());
}

// The stop request ends a Get that waits for a silent server or a trickle within about a second.
class StoppedGetTest : public HttpTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(StoppedGetTest, EndsSoonAfterTheStopRequest) {
    char stop = 0;
    http.SetStopRequest(&stop);
    ULONGLONG stoppedAt = 0;
    std::thread stopper([&] {
        Sleep(500);
        stoppedAt = GetTickCount64();
        *static_cast<volatile char*>(&stop) = 1;
    });
    bool finished = false;
    EXPECT_FALSE(GetWithin(http, GetParam(), 10000, &finished));
    ULONGLONG ended = GetTickCount64();
    stopper.join();
    ASSERT_TRUE(finished) << "the stop request did not end the request";
    EXPECT_LT(ended - stoppedAt, 1000u);
    EXPECT_EQ(HttpFailure::Stopped, http.Failure());
    EXPECT_EQ(0, http.BodyLength());
}

INSTANTIATE_TEST_SUITE_P(Servers, StoppedGetTest,
                         ::testing::Values(L"http://127.0.0.1/silent/zeros/10",
                                           L"http://127.0.0.1/trickle/zeros/100000"));

// A cookie the account holds for the host never goes out with a request.
TEST_F(HttpTest, RequestCarriesNoCookieOfTheAccount) {
    ASSERT_TRUE(
        InternetSetCookieW(L"http://127.0.0.1/", L"session", L"account-secret; expires=Sat, 01-Jan-2050 00:00:00 GMT"));
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/echo"));
    std::string head = BodyOf(http);
    InternetSetCookieW(L"http://127.0.0.1/", L"session", L"gone; expires=Sat, 01-Jan-2000 00:00:00 GMT");
    EXPECT_EQ(std::string::npos, head.find("account-secret")) << head;
    EXPECT_EQ(std::string::npos, head.find("\r\nCookie:")) << head;
}

// Download servers send their clients on to mirrors: plain http redirects are followed, with the
// fixed header lines on every hop.
struct RedirectCase {
    const wchar_t* url;
    const char* bodyStart;
};

class RedirectTest : public HttpTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, IsFollowed) {
    ASSERT_TRUE(http.Get(GetParam().url));
    EXPECT_EQ(0u, BodyOf(http).find(GetParam().bodyStart)) << BodyOf(http);
}

INSTANTIATE_TEST_SUITE_P(Locations, RedirectTest,
                         ::testing::Values(RedirectCase{L"http://127.0.0.1/redirect/echo", "GET /echo HTTP/1.1\r\n"},
                                           RedirectCase{L"http://127.0.0.1/redirectrelative/echo?x=1",
                                                        "GET /echo?x=1 HTTP/1.1\r\n"},
                                           RedirectCase{L"http://127.0.0.1/redirect/redirectrelative/redirect/echo",
                                                        "GET /echo HTTP/1.1\r\n"}));

TEST_F(HttpTest, RedirectedInstallerArrivesWhole) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/redirect/gzip/bin/playclaw5.3045.exe"));
    EXPECT_TRUE(BodyOf(http) == Installer());
}

int TlsHellosSeen(azHTTP& http) {
    return http.Get(L"http://127.0.0.1/tlshellos") ? std::stoi(BodyOf(http)) : -1;
}

// The redirect leads to https on the server's own port, where a client that followed it would
// open with a TLS hello: none arrives.
TEST_F(HttpTest, RedirectToHttpsOnAnotherPortIsRefusedBeforeAnythingGoesThere) {
    int before = TlsHellosSeen(http);
    ASSERT_GE(before, 0);
    EXPECT_FALSE(http.Get(L"http://127.0.0.1/redirecthttps/echo"));
    EXPECT_EQ(HttpFailure::RedirectToOtherPort, http.Failure());
    EXPECT_EQ(0, http.BodyLength());
    EXPECT_EQ(before, TlsHellosSeen(http));
}

TEST_F(HttpTest, EndlessRedirectsEndTheGet) {
    std::wstring url = L"http://127.0.0.1";
    for (int i = 0; i <= kMaxRedirects; ++i)
        url += L"/redirect";
    EXPECT_TRUE(http.Get((url.substr(0, url.size() - 9) + L"/echo").c_str())) << "the last allowed hop is followed";
    EXPECT_FALSE(http.Get((url + L"/echo").c_str()));
    EXPECT_EQ(HttpFailure::TooManyRedirects, http.Failure());
}

// Every way a Get can fail says which it was, with the WinINet code or the HTTP status where there
// is one. The redirects lead where a listener counts connections: a refused one sent nothing there.
struct ReasonCase {
    const char* name;
    const wchar_t* url;
    HttpFailure reason;
    DWORD code; // 0: any
};

const ReasonCase kReasonCases[] = {
    {"RefusedConnection", L"http://127.0.0.1:9/file.exe", HttpFailure::Network, ERROR_INTERNET_CANNOT_CONNECT},
    {"NoSuchHost", L"http://no-such-host.invalid/file.exe", HttpFailure::Network, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {"CutOff", L"http://127.0.0.1/cut/random/100000", HttpFailure::CutOff, 0},
    {"EmptyBody", L"http://127.0.0.1/empty/zeros/10", HttpFailure::EmptyBody, 0},
    {"Bomb", L"http://127.0.0.1/bomb/echo", HttpFailure::Bomb, 0},
    {"RedirectWithoutLocation", L"http://127.0.0.1/redirectnowhere/echo", HttpFailure::RedirectWithoutLocation, 302},
    {"RedirectWithAControlCharacter", L"http://127.0.0.1/redirectcontrol/echo", HttpFailure::RedirectUnusable, 0},
    {"RedirectOf3000Characters", L"http://127.0.0.1/redirectlong/echo", HttpFailure::RedirectUnusable, 0},
    {"RedirectToAnotherPort", L"http://127.0.0.1/redirectport/echo", HttpFailure::RedirectToOtherPort, 0},
    {"RedirectTo127002", L"http://127.0.0.1/redirectloopback/echo", HttpFailure::RedirectToPrivateAddress, 0},
    {"RedirectToANameOfLoopback", L"http://127.0.0.1/redirectname/echo", HttpFailure::RedirectToPrivateAddress, 0},
    {"RedirectWithAC1Byte", L"http://127.0.0.1/redirectc1/echo", HttpFailure::RedirectUnusable, 0},
    {"RedirectToLoopbackWithATrailingDot", L"http://127.0.0.1/redirecttrailingdot/echo",
     HttpFailure::RedirectToPrivateAddress, 0},
    // Bytes in an encoding that cannot be undone are not the file.
    {"UnknownEncoding", L"http://127.0.0.1/brotli/random/1000", HttpFailure::UnknownEncoding, 0},
    {"StackedEncodingsInOneLine", L"http://127.0.0.1/stacked/random/1000", HttpFailure::StackedEncoding, 0},
    {"StackedEncodingsInTwoLines", L"http://127.0.0.1/stackedlines/random/1000", HttpFailure::StackedEncoding, 0},
    // An answer other than success is named by its status, whatever went wrong with its body.
    {"UnavailableWithAnEmptyBody", L"http://127.0.0.1/unavailable/empty/zeros/10", HttpFailure::HttpStatus, 503},
    {"UnavailableWithABomb", L"http://127.0.0.1/unavailable/bomb/echo", HttpFailure::HttpStatus, 503},
    {"UnavailableCutOff", L"http://127.0.0.1/unavailable/cut/random/100000", HttpFailure::HttpStatus, 503},
    {"UnavailableInAnUnknownEncoding", L"http://127.0.0.1/unavailable/brotli/random/100", HttpFailure::HttpStatus, 503},
    // A cut-off download whose rest cannot be asked for safely, or whose rest is answered with
    // anything but the rest of the same file or the whole file.
    {"CutWithAWeakETag", L"http://127.0.0.1/weaketag/random/5000000", HttpFailure::CutOff, 0},
    {"CutWithOnlyALastModifiedDate", L"http://127.0.0.1/lastmodified/random/5000000", HttpFailure::CutOff, 0},
    {"RestNotSatisfiable", L"http://127.0.0.1/resume416/random/5000000", HttpFailure::ResumeRefused, 416},
    {"RestRedirected", L"http://127.0.0.1/resumeredirect/random/5000000", HttpFailure::ResumeRefused, 302},
    {"RestFromAnotherStart", L"http://127.0.0.1/resumewrongstart/random/5000000", HttpFailure::ResumeOtherRange, 0},
    {"RestShortOfTheEnd", L"http://127.0.0.1/resumeshort/random/5000000", HttpFailure::ResumeOtherRange, 0},
    {"RestOfAnotherTotal", L"http://127.0.0.1/resumewrongtotal/random/5000000", HttpFailure::ResumeOtherRange, 0},
    {"RestEndingBeforeItsRange", L"http://127.0.0.1/short206/random/5000000", HttpFailure::ResumeShortRest, 0},
    {"RestOfAChangedFileFromAServerIgnoringIfRange", L"http://127.0.0.1/ignoreifrange/random/5000000",
     HttpFailure::ResumeOtherVersion, 0},
    // A coding name too long for the buffer is no coding, never "none".
    {"EncodingOf300Characters", L"http://127.0.0.1/longencoding/random/1000", HttpFailure::EncodingTooLong, 0},
};

class FailureReasonTest : public HttpTest, public ::testing::WithParamInterface<ReasonCase> {
protected:
    std::string SideConnections() { return http.Get(L"http://127.0.0.1/sideconnections") ? BodyOf(http) : "?"; }
};

TEST_P(FailureReasonTest, SaysWhichFailureItWas) {
    std::string before = SideConnections();
    EXPECT_FALSE(http.Get(GetParam().url));
    EXPECT_EQ(GetParam().reason, http.Failure());
    if (GetParam().code) {
        EXPECT_EQ(GetParam().code, http.FailureInfo().code);
    }
    EXPECT_EQ(0, http.BodyLength());
    EXPECT_EQ(before, SideConnections()) << "nothing reached the listeners a redirect named";
}

INSTANTIATE_TEST_SUITE_P(Reasons, FailureReasonTest, ::testing::ValuesIn(kReasonCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// DNS rebinding: a redirect's name answers with a public address when it is checked and with a
// loopback one when it would be resolved again for the connection (here "localhost", which the
// system resolves to this server). The connection goes to the checked address, so the request never
// reaches the server the second answer names.
const wchar_t* PublicWhenChecked(const wchar_t* name) {
    return lstrcmpiW(name, L"localhost") == 0 ? L"192.0.1.1" : nullptr;
}

TEST_F(HttpTest, ARedirectsNameIsConnectedAtTheAddressItWasCheckedBy) {
    HttpLimits limits = DefaultHttpLimits();
    limits.stepTimeoutMs = 3000;
    limits.deadlineMs = 10000;
    http.SetLimits(limits);
    g_resolveHook = PublicWhenChecked;
    bool finished = false;
    bool got = GetWithin(http, L"http://127.0.0.1/redirectname/echo", 20000, &finished);
    g_resolveHook = nullptr;
    ASSERT_TRUE(finished);
    EXPECT_FALSE(got) << BodyOf(http);
    EXPECT_EQ(std::string::npos, BodyOf(http).find("GET /echo")) << "the request reached the loopback server";
}

// The side listeners count what they are offered, so the test above can trust an unchanged count.
TEST_F(HttpTest, SideListenersCountAConnection) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/sideconnections"));
    std::string before = BodyOf(http);
    EXPECT_FALSE(http.Get(L"http://127.0.0.2/echo"));
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/sideconnections"));
    EXPECT_NE(before, BodyOf(http));
}

// https against the test server's TLS listener, whose authority the test prefix trusts.
TEST_F(HttpTest, HttpsDownloadArrivesWhole) {
    ASSERT_TRUE(http.Get(L"https://localhost/gzip/bin/playclaw5.3045.exe")) << http.FailureInfo().code;
    EXPECT_TRUE(BodyOf(http) == Installer());
    ASSERT_TRUE(http.Get(L"https://localhost/echo"));
    EXPECT_NE(std::string::npos, BodyOf(http).find("\r\nHost: localhost\r\n"));
}

struct CertificateCase {
    const char* name;
    const wchar_t* url;
};

class RefusedCertificateTest : public HttpTest, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(RefusedCertificateTest, IsACertificateFailureWithItsCode) {
    EXPECT_FALSE(http.Get(GetParam().url));
    EXPECT_EQ(HttpFailure::Certificate, http.Failure()) << http.FailureInfo().code;
    EXPECT_TRUE(IsCertificateError(http.FailureInfo().code)) << http.FailureInfo().code;
    EXPECT_EQ(0, http.BodyLength());
}

INSTANTIATE_TEST_SUITE_P(Certificates, RefusedCertificateTest,
                         ::testing::Values(CertificateCase{"UntrustedAuthority", L"https://localhost:8443/echo"},
                                           CertificateCase{"NameNotInTheCertificate", L"https://127.0.0.1/echo"}),
                         [](const ::testing::TestParamInfo<CertificateCase>& info) { return info.param.name; });

TEST_F(HttpTest, RedirectFromHttpUpToHttpsIsFollowed) {
    ASSERT_TRUE(http.Get(L"http://localhost/redirectsecure/echo")) << http.FailureInfo().code;
    EXPECT_EQ(0u, BodyOf(http).find("GET /echo HTTP/1.1\r\n"));
}

TEST_F(HttpTest, RedirectFromHttpsDownToHttpIsRefused) {
    EXPECT_FALSE(http.Get(L"https://localhost/redirectplain/echo"));
    EXPECT_EQ(HttpFailure::RedirectToOtherScheme, http.Failure());
}

// A long download cut off is resumed once from where it ended, or started afresh where the server
// answers a Range request with the whole file.
struct ResumeCase {
    const char* name;
    const wchar_t* url;
};

class ResumeTest : public HttpTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, CompletesTheCutOffDownload) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/random/5000000"));
    std::string whole = BodyOf(http);
    ASSERT_TRUE(http.Get(GetParam().url)) << static_cast<int>(http.Failure());
    EXPECT_TRUE(BodyOf(http) == whole) << BodyOf(http).size();
    EXPECT_EQ(200u, http.Status());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/lastrange"));
    EXPECT_EQ("bytes=2097152-", BodyOf(http)) << "the second request asked for the rest";
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeTest,
                         ::testing::Values(ResumeCase{"Range", L"http://127.0.0.1/resumable/random/5000000"},
                                           ResumeCase{"RangeIgnored", L"http://127.0.0.1/ignorerange/random/5000000"},
                                           ResumeCase{"Gzip", L"http://127.0.0.1/resumable/gzip/random/5000000"},
                                           ResumeCase{"GzipRestWithoutItsEncoding",
                                                      L"http://127.0.0.1/resumable/plain206/gzip/random/5000000"}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

// The file changed between the cut and the request for the rest: the server sends the new one
// whole, since If-Range named the old one; it is never spliced onto the old one's first part.
TEST_F(HttpTest, ChangedFileComesWholeNeverSpliced) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/random/5000000"));
    std::string changed = BodyOf(http);
    std::reverse(changed.begin(), changed.end());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/changing/random/5000000")) << static_cast<int>(http.Failure());
    EXPECT_TRUE(BodyOf(http) == changed) << "not the changed file whole";
    EXPECT_EQ(200u, http.Status());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/lastifrange"));
    EXPECT_EQ("\"v1\"", BodyOf(http)) << "If-Range went out with the tag of the first answer";
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/lastrange"));
    EXPECT_EQ("bytes=2097152-", BodyOf(http));
}

// The end of a body without a length is where the connection closed: a cut there looks whole, and
// the client says so.
TEST_F(HttpTest, BodyWithoutALengthIsNotFramed) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/zeros/1000"));
    EXPECT_TRUE(http.BodyFramed());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/chunked/zeros/1000"));
    EXPECT_TRUE(http.BodyFramed());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/unframed/deflate/random/1000"));
    EXPECT_TRUE(http.BodyFramed()) << "a deflate stream ends by itself";
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/cutunframed/random/100000"));
    EXPECT_EQ(50000, http.BodyLength());
    EXPECT_FALSE(http.BodyFramed());
    EXPECT_EQ(HttpFailure::Unframed, http.UnframedReason());
    // gzip may go on in another member: a close right after one looks like its end.
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/cutbetweenmembers/random/100000"));
    EXPECT_EQ(50000, http.BodyLength());
    EXPECT_FALSE(http.BodyFramed());
    EXPECT_EQ(HttpFailure::UnframedGzip, http.UnframedReason());
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/gzipmembers/random/100000"));
    EXPECT_TRUE(http.BodyFramed()) << "a length frames gzip members";
    EXPECT_EQ(HttpFailure::None, http.UnframedReason());
}

// Longer than the progress window below, which is itself kept well above the pauses a loaded test
// machine puts between a local server's packets.
void SlowDecoding() {
    Sleep(3500);
}

// Once the last byte is in, no more bytes can come: a slow decoding is not the server's fault, but
// the deadline still covers it.
TEST_F(HttpTest, SlowDecodingIsNotTakenForASlowServer) {
    HttpLimits limits = DefaultHttpLimits();
    limits.progressWindowMs = 1500;
    limits.progressBytes = 1;
    http.SetLimits(limits);
    http.SetBodyArrivedHook(SlowDecoding);
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/gzip/random/3000000")) << static_cast<int>(http.Failure());
    EXPECT_EQ(3000000, http.BodyLength());
    limits.deadlineMs = 2500;
    http.SetLimits(limits);
    EXPECT_FALSE(http.Get(L"http://127.0.0.1/gzip/random/3000000"));
    EXPECT_EQ(HttpFailure::DeadlinePassed, http.Failure());
}

// A Get given up on may still be inside WinINet under Wine: the next one waits for it and works.
TEST_F(HttpTest, GetAfterAnAbandonedOneWorks) {
    HttpLimits limits = DefaultHttpLimits();
    limits.stepTimeoutMs = 2000;
    http.SetLimits(limits);
    char stop = 0;
    http.SetStopRequest(&stop);
    std::thread stopper([&] {
        Sleep(300);
        *static_cast<volatile char*>(&stop) = 1;
    });
    EXPECT_FALSE(http.Get(L"http://127.0.0.1/silent/zeros/10"));
    stopper.join();
    EXPECT_EQ(HttpFailure::Stopped, http.Failure());
    stop = 0;
    azHTTP other(kAgent, nullptr, nullptr, nullptr);
    EXPECT_TRUE(other.Get(L"http://127.0.0.1/zeros/10"));
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/zeros/20"));
    EXPECT_EQ(20, http.BodyLength());
}

} // namespace
