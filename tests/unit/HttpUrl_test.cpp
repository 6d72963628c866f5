// Splitting a download URL into host and path.
#include "download/HttpUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const wchar_t* url;
    const wchar_t* host;
    const wchar_t* path;
};

class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrlTest, GivesHostAndPath) {
    const SplitCase& c = GetParam();
    std::wstring host = L"stale", path = L"stale";
    SplitUrl(c.url, std::wcslen(c.url), host, path);
    EXPECT_EQ(c.host, host) << "url " << testing::PrintToString(std::wstring(c.url));
    EXPECT_EQ(c.path, path);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SplitUrlTest,
    ::testing::Values(SplitCase{L"http://download.example/dir/file.exe", L"download.example", L"/dir/file.exe"},
                      SplitCase{L"download.example/dir/file.exe", L"download.example", L"/dir/file.exe"},
                      SplitCase{L"http://download.example", L"download.example", L""},
                      SplitCase{L"http://download.example/", L"download.example", L"/"},
                      // A port stays part of the host, so the request fails instead of reaching another port.
                      SplitCase{L"http://download.example:8080/file.exe", L"download.example:8080", L"/file.exe"},
                      // The secure scheme is not taken off: its name becomes the host and the request fails.
                      SplitCase{L"https://download.example/file.exe", L"https:", L"//download.example/file.exe"},
                      // The scheme further on belongs to the query and is sent unchanged.
                      SplitCase{L"download.example/get?from=http://mirror.example/x", L"download.example",
                                L"/get?from=http://mirror.example/x"},
                      SplitCase{L"http://download.example/get?from=http://mirror.example/x", L"download.example",
                                L"/get?from=http://mirror.example/x"},
                      SplitCase{L"HTTP://download.example/file.exe", L"HTTP:", L"//download.example/file.exe"},
                      SplitCase{L"", L"", L""}, SplitCase{L"http://", L"", L""},
                      SplitCase{L"/file.exe", L"", L"/file.exe"}));

TEST(SplitUrl, ReadsOnlyTheGivenLength) {
    const wchar_t text[] = L"http://host.example/path/more";
    std::wstring host, path;
    SplitUrl(text, 24, host, path);
    EXPECT_EQ(L"host.example", host);
    EXPECT_EQ(L"/path", path);
}

} // namespace
