// Decimal text of integers, written without the C library's formatting.
#include "platform/DecimalText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(DecimalText, WritesWhatPrintfWould) {
    struct Case {
        int64_t value;
        const wchar_t* text;
    };
    // 4294967295 does not fit in a signed 32-bit value. The smallest int64_t has no positive
    // counterpart, so negating it before writing its digits would overflow.
    const Case cases[] = {{0, L"0"},
                          {7, L"7"},
                          {-1, L"-1"},
                          {8080, L"8080"},
                          {4294967295, L"4294967295"},
                          {std::numeric_limits<int64_t>::max(), L"9223372036854775807"},
                          {std::numeric_limits<int64_t>::min(), L"-9223372036854775808"}};
    for (const Case& c : cases)
        EXPECT_EQ(DecimalText(c.value), c.text) << c.value;
}

// The number goes after the text already there, which is kept, so a range value can be built up in
// one string.
TEST(DecimalText, AppendsToWhatIsThere) {
    std::wstring text = L"bytes=";
    AppendDecimal(text, 1024);
    EXPECT_EQ(text, L"bytes=1024");
}

} // namespace
