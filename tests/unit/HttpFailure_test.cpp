// The log line that says why a download failed: each reason its own words, codes with their names.
#include "download/HttpFailure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const HttpFailureLimits kLimits = {600, 65536, 30000, 134217728, 10};

std::wstring Describe(HttpFailure reason, uint32_t code = 0, size_t capacity = 1000) {
    std::wstring out(capacity, L'#');
    DescribeFailure(HttpFailureInfo{reason, code}, kLimits, &out[0], capacity);
    return out.c_str();
}

struct LineCase {
    HttpFailure reason;
    uint32_t code;
    const wchar_t* line;
};

class DescribeFailureTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DescribeFailureTest, SaysWhyWithTheCodeAndItsName) {
    EXPECT_EQ(GetParam().line, Describe(GetParam().reason, GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DescribeFailureTest,
    ::testing::Values(
        LineCase{HttpFailure::Network, 12029,
                 L"The download failed on the network: error 12029 (ERROR_INTERNET_CANNOT_CONNECT)"},
        LineCase{HttpFailure::Network, 12007,
                 L"The download failed on the network: error 12007 (ERROR_INTERNET_NAME_NOT_RESOLVED)"},
        LineCase{HttpFailure::Network, 99999, L"The download failed on the network: error 99999"},
        LineCase{HttpFailure::Certificate, 12057,
                 L"The server's certificate or secure connection was refused: error 12057 "
                 L"(ERROR_INTERNET_SEC_CERT_REV_FAILED)"},
        LineCase{HttpFailure::CutOff, 0, L"The connection ended before the whole download arrived"},
        LineCase{HttpFailure::CutOff, 12002,
                 L"The connection ended before the whole download arrived: error 12002 (ERROR_INTERNET_TIMEOUT)"},
        LineCase{HttpFailure::TooLarge, 0, L"The download is larger than its limit of 134217728 bytes"},
        LineCase{HttpFailure::DeadlinePassed, 0, L"The download did not finish within its deadline of 600 s"},
        LineCase{HttpFailure::TooSlow, 0,
                 L"The download received fewer than 65536 bytes in 30000 ms, less than the least progress allowed"},
        LineCase{HttpFailure::RedirectWithoutLocation, 302,
                 L"The server answered with redirect status 302 but no Location to follow"},
        LineCase{HttpFailure::TooManyRedirects, 0, L"The server redirected the download more than 10 times"},
        LineCase{HttpFailure::HttpStatus, 404, L"The server answered with HTTP status 404"},
        LineCase{HttpFailure::ResumeRefused, 416,
                 L"The connection ended before the whole download arrived, and the server answered the request "
                 L"for the rest with HTTP status 416"},
        LineCase{HttpFailure::None, 0, L""}));

// Every reason but None has a line, and no two share one: the log always tells them apart. (The
// last reason of the enumeration ends the walk.)
TEST(DescribeFailure, EveryReasonHasALineOfItsOwn) {
    std::vector<std::wstring> seen;
    for (int r = static_cast<int>(HttpFailure::Network); r <= static_cast<int>(HttpFailure::EncodingTooLong); ++r) {
        std::wstring line = Describe(static_cast<HttpFailure>(r));
        EXPECT_FALSE(line.empty()) << "reason " << r;
        for (const std::wstring& other : seen)
            EXPECT_NE(other, line) << "reason " << r;
        seen.push_back(line);
    }
}

TEST(DescribeFailure, CutsALongLineToItsBuffer) {
    std::wstring out(20, L'#');
    DescribeFailure(HttpFailureInfo{HttpFailure::Certificate, 12045}, kLimits, &out[0], 8);
    EXPECT_EQ(L"The ser", std::wstring(out.c_str()));
    EXPECT_EQ(L'#', out[8]) << "nothing written past the buffer";
}

// A program that could not be started says why by name too.
TEST(ErrorCodeName, NamesTheCodesOfAFailedStart) {
    EXPECT_STREQ(L"ERROR_BAD_EXE_FORMAT", ErrorCodeName(193));
    EXPECT_STREQ(L"ERROR_ELEVATION_REQUIRED", ErrorCodeName(740));
    EXPECT_STREQ(L"ERROR_VIRUS_INFECTED", ErrorCodeName(225));
    EXPECT_EQ(nullptr, ErrorCodeName(99999));
}

TEST(IsCertificateError, TakesTheCertificateAndChannelCodesOnly) {
    for (uint32_t code : {12037u, 12038u, 12045u, 12057u, 12157u, 12169u})
        EXPECT_TRUE(IsCertificateError(code)) << code;
    for (uint32_t code : {0u, 12002u, 12029u, 12007u})
        EXPECT_FALSE(IsCertificateError(code)) << code;
}

} // namespace
