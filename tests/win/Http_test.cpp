// azHTTP against the local HTTP server (tests/server/http_fixture.py on 127.0.0.1:80, started by
// CTest): bodies as sent and encoded, errors, cut-off and silent servers, bounds, and the request
// exactly as the server received it.
#include "download/Http.h"

#include <gtest/gtest.h>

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
                                           EncodedCase{L"/chunked"}, EncodedCase{L"/chunked/gzip"}));

TEST_F(HttpTest, RequestReachesTheServerWithTheFixedHeaderLines) {
    ASSERT_TRUE(http.Get(L"http://127.0.0.1/echo"));
    std::string head = BodyOf(http);
    SCOPED_TRACE(head);
    ASSERT_EQ(0u, head.find("GET /echo HTTP/1.1\r\n"));
    ASSERT_GE(head.size(), 4u);
    EXPECT_EQ("\r\n\r\n", head.substr(head.size() - 4)) << "no body follows the header";
    size_t previous = 0;
    for (const wchar_t* line : kRequestHeaderLines) {
        std::string whole = "\r\n" + Narrow(line) + "\r\n";
        size_t at = head.find(whole);
        ASSERT_NE(std::string::npos, at) << Narrow(line);
        EXPECT_EQ(std::string::npos, head.find(whole, at + 1)) << "added once: " << Narrow(line);
        EXPECT_GT(at, previous) << "in order: " << Narrow(line);
        previous = at;
    }
    EXPECT_NE(std::string::npos, head.find("\r\nUser-Agent: " + Narrow(kAgent) + "\r\n"));
    EXPECT_NE(std::string::npos, head.find("\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(HttpTest, UrlWithoutTheSchemeOrPathStillReachesTheServer) {
    ASSERT_TRUE(http.Get(L"127.0.0.1/echo"));
    EXPECT_EQ(0u, BodyOf(http).find("GET /echo HTTP/1.1\r\n"));
    // An empty path is sent as "/", which the server does not serve: its error page comes back.
    ASSERT_TRUE(http.Get(L"http://127.0.0.1"));
    EXPECT_NE(std::string::npos, BodyOf(http).find("Not Found"));
}

TEST_F(HttpTest, PortOrSecureSchemeInTheUrlFailsInsteadOfGoingElsewhere) {
    for (const wchar_t* url : {L"http://127.0.0.1:80/echo", L"https://127.0.0.1/echo"}) {
        EXPECT_FALSE(http.Get(url)) << Narrow(url);
        EXPECT_EQ(0, http.BodyLength());
    }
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
    http.SetLimits(100000, kHttpTimeoutMs);
    EXPECT_TRUE(http.Get(L"http://127.0.0.1/random/100000"));
    EXPECT_EQ(100000, http.BodyLength());
    for (const wchar_t* url : {L"http://127.0.0.1/random/100001", L"http://127.0.0.1/chunked/random/100001",
                               L"http://127.0.0.1/gzip/zeros/100001"}) {
        EXPECT_FALSE(http.Get(url)) << Narrow(url);
        EXPECT_EQ(0, http.BodyLength());
    }
}

TEST_F(HttpTest, SilentServerEndsTheRequestAfterTheTimeOut) {
    http.SetLimits(1 << 20, 1500);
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

} // namespace
