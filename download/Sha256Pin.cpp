// Reading a pinned SHA-256 digest.
#include "download/Sha256Pin.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseSha256(const char* hex, uint8_t digest[kSha256Size]) {
    if (!hex)
        return false;
    // Digits collect here first, so a text that fails midway leaves the caller's digest as it was.
    uint8_t parsed[kSha256Size];
    for (size_t i = 0; i < kSha256Size; ++i) {
        int high = HexValue(hex[2 * i]);
        if (high < 0)
            return false; // also stops at the terminator of a short text
        int low = HexValue(hex[2 * i + 1]);
        if (low < 0)
            return false;
        // The first digit is the high half: "a3" gives 10 << 4 | 3 = 163.
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // Reached only after 64 digits, so index 64 still lies within the text; a 65th character fails
    // it.
    if (hex[2 * kSha256Size] != '\0')
        return false;
    for (size_t i = 0; i < kSha256Size; ++i)
        digest[i] = parsed[i];
    return true;
}
