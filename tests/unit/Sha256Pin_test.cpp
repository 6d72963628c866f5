// Reading the pinned digest: exactly 64 hex digits, nothing else.
#include "download/Sha256Pin.h"

#include <gtest/gtest.h>

#include <string>

TEST(ParseSha256, ReadsSixtyFourHexDigitsOfEitherCase) {
    uint8_t digest[kSha256Size] = {};
    // Six digits plus 58 zeros make the required 64. Pairs become bytes in order, so the
    // mixed-case "a5" lands in digest[2] as 0xA5.
    std::string hex = "00FFa5" + std::string(58, '0');
    ASSERT_TRUE(ParseSha256(hex.c_str(), digest));
    EXPECT_EQ(0x00, digest[0]);
    EXPECT_EQ(0xFF, digest[1]);
    EXPECT_EQ(0xA5, digest[2]);
    EXPECT_EQ(0x00, digest[31]);
}

TEST(ParseSha256, RefusesEverythingElseAndLeavesTheDigestAlone) {
    std::string good(64, 'a');
    for (std::string bad : {std::string(), std::string(63, 'a'), good + "a", good.substr(0, 63) + "g",
                            good.substr(0, 63) + " ", " " + good.substr(1)}) {
        // The 7 is a marker: writing bytes while still checking would replace it with 0xAA before
        // the bad last digit is reached.
        uint8_t digest[kSha256Size] = {7};
        EXPECT_FALSE(ParseSha256(bad.c_str(), digest)) << bad;
        EXPECT_EQ(7, digest[0]) << bad;
    }
    uint8_t digest[kSha256Size];
    // Null is refused like any malformed text.
    EXPECT_FALSE(ParseSha256(nullptr, digest));
}
