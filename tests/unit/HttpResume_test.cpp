// Resuming a cut-off download: the validator If-Range may carry, and how each answer to the
// request for the rest is taken.
#include "download/HttpResume.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsStrongEntityTag, TakesOnlyAQuotedTagWithoutWeakPrefix) {
    struct Case {
        const wchar_t* value;
        bool strong;
    } cases[] = {
        {L"\"v1\"", true},
        {L"\"5f2a-1b3c0d\"", true},
        {L"\"\"", true},
        {L"W/\"v1\"", false},
        {L"w/\"v1\"", false},
        {L"v1", false},
        {L"\"v1", false},
        {L"\"", false},
        {L"", false},
        {L"\"a\"b\"", false},
        {L"\"a b\"", false},
        {L"\"a\x85\"", false},
        {L"Mon, 01 Jan 2024 00:00:00 GMT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strong, IsStrongEntityTag(c.value)) << testing::PrintToString(std::wstring(c.value));
}

TEST(ParseContentRange, ReadsOnlyACompleteByteRange) {
    ContentRange range;
    ASSERT_TRUE(ParseContentRange(L"bytes 100-199/200", range));
    EXPECT_EQ(100, range.first);
    EXPECT_EQ(199, range.last);
    EXPECT_EQ(200, range.total);
    EXPECT_TRUE(ParseContentRange(L"Bytes 0-0/1", range));
    for (const wchar_t* bad :
         {L"bytes 100-199/*", L"bytes */200", L"bytes 100-/200", L"bytes 100-199", L"bytes 5-4/10", L"bytes 0-10/10",
          L"items 0-1/2", L"bytes  0-1/2", L"bytes 0-1/2 ", L"bytes -1-2/3", L"bytes 0-99999999999999999999/1", L""})
        EXPECT_FALSE(ParseContentRange(bad, range)) << testing::PrintToString(std::wstring(bad));
}

// The answers a server may give to "Range: bytes=2097152-" with If-Range: "v1" for a body of
// 5000000 bytes.
struct AnswerCase {
    const char* name;
    uint32_t status;
    const wchar_t* contentRange;
    const wchar_t* tag; // the answer's ETag
    ResumeAnswer answer;
};

const AnswerCase kAnswers[] = {
    {"TheRest", 206, L"bytes 2097152-4999999/5000000", L"\"v1\"", ResumeAnswer::Rest},
    {"WholeAgain", 200, L"", L"\"v2\"", ResumeAnswer::Whole},
    {"WrongStart", 206, L"bytes 2097153-4999999/5000000", L"\"v1\"", ResumeAnswer::OtherRange},
    {"ShortOfTheEnd", 206, L"bytes 2097152-4000000/5000000", L"\"v1\"", ResumeAnswer::OtherRange},
    {"AnotherTotal", 206, L"bytes 2097152-5000000/5000001", L"\"v1\"", ResumeAnswer::OtherRange},
    {"UnknownTotal", 206, L"bytes 2097152-4999999/*", L"\"v1\"", ResumeAnswer::OtherRange},
    {"NoContentRange", 206, L"", L"\"v1\"", ResumeAnswer::OtherRange},
    // If-Range ignored: the rest of a changed file of the same length, or of one not named at all.
    {"RestOfAnotherVersion", 206, L"bytes 2097152-4999999/5000000", L"\"v2\"", ResumeAnswer::OtherVersion},
    {"RestWithoutATag", 206, L"bytes 2097152-4999999/5000000", L"", ResumeAnswer::OtherVersion},
    {"RestWithTheTagWeak", 206, L"bytes 2097152-4999999/5000000", L"W/\"v1\"", ResumeAnswer::OtherVersion},
    {"RestWithTheTagInAnotherCase", 206, L"bytes 2097152-4999999/5000000", L"\"V1\"", ResumeAnswer::OtherVersion},
    {"NotSatisfiable", 416, L"bytes */5000000", L"", ResumeAnswer::Refused},
    {"Redirect", 302, L"", L"", ResumeAnswer::Refused},
    {"NotModified", 304, L"", L"\"v1\"", ResumeAnswer::Refused},
    {"ServerError", 503, L"", L"", ResumeAnswer::Refused},
};

class ResumeAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ResumeAnswerTest, IsTakenByItsStatusAndRange) {
    EXPECT_EQ(GetParam().answer, JudgeResumeAnswer(GetParam().status, GetParam().contentRange, GetParam().tag,
                                                   L"\"v1\"", 2097152, 5000000));
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumeAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

} // namespace
