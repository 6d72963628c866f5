// Bounded assembly of paths and report lines: refused whole when too long, safe when a part is
// the buffer itself.
#include "platform/TextJoin.h"

#include <gtest/gtest.h>

#include <string>

// With a capacity of 8, seven characters and the terminator fit, while "abcd" plus "efgh" needs
// nine places. A null part is skipped, and no parts at all give an empty text.
TEST(JoinText, FitsUpToCapacityMinusOneAndRefusesOneMore) {
    wchar_t buffer[8] = L"keep";
    EXPECT_FALSE(JoinText(buffer, 8, {L"abcd", L"efgh"}));
    EXPECT_STREQ(L"keep", buffer) << "a refused text leaves the buffer as it was";
    EXPECT_TRUE(JoinText(buffer, 8, {L"abc", nullptr, L"defg"}));
    EXPECT_STREQ(L"abcdefg", buffer);
    EXPECT_TRUE(JoinText(buffer, 8, {}));
    EXPECT_STREQ(L"", buffer);
}

TEST(JoinText, ExtendsABufferInPlaceWhereverItStandsAmongTheParts) {
    wchar_t folder[32] = L"C:\\Apps";
    ASSERT_TRUE(JoinText(folder, 32, {folder, L"\\", L"Glowdex"}));
    EXPECT_STREQ(L"C:\\Apps\\Glowdex", folder);

    // Here the buffer's own text must end up 18 characters further on; copying the parts left to
    // right would overwrite it before it was read.
    wchar_t line[40] = L"C:\\Apps";
    ASSERT_TRUE(JoinText(line, 40, {L"Create directory: ", line, L"\n"}));
    EXPECT_STREQ(L"Create directory: C:\\Apps\n", line);

    // Both uses must see the original "ab", not a half-built result.
    wchar_t twice[16] = L"ab";
    ASSERT_TRUE(JoinText(twice, 16, {twice, L"-", twice}));
    EXPECT_STREQ(L"ab-ab", twice);
}

// The empty text also gets a backslash, as it does not end in one.
TEST(SeparatorAfter, AddsABackslashOnlyWhereOneIsMissing) {
    EXPECT_STREQ(L"\\", SeparatorAfter(L"SOFTWARE"));
    EXPECT_STREQ(L"", SeparatorAfter(L"C:\\"));
    EXPECT_STREQ(L"\\", SeparatorAfter(L""));
}
