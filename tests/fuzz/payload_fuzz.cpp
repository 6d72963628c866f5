// Arbitrary bytes as a packed payload. The decoder may refuse them, but never reads or writes outside
// its buffers (AddressSanitizer), never hands on more bytes than the header's size nor a piece larger
// than kDecodedPiece, and reports success only when the bytes it handed on have exactly the size and
// the CRC-32 that the header gives.
#include <cstddef>
#include <cstdint>

#include "engine/PackedPayload.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Seen {
    size_t total = 0;
    uint32_t crc = 0;
};

bool Take(void* context, const unsigned char* bytes, size_t count) {
    Seen& seen = *static_cast<Seen*>(context);
    Check(count > 0 && count <= kDecodedPiece, "pieces are never empty nor larger than kDecodedPiece");
    seen.total += count;
    seen.crc = Crc32(seen.crc, bytes, count);
    return true;
}

uint32_t Little32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Seen seen;
    const bool ok = DecodePayload(data, size, Take, &seen);
    if (size >= kPackedHeaderSize && IsPackedPayload(data, size))
        Check(seen.total <= Little32(data + 4), "never more bytes than the header's size");
    if (ok) {
        Check(seen.total == Little32(data + 4), "success means exactly the header's size");
        Check(seen.crc == Little32(data + 8), "success means the header's CRC-32");
    }
    return 0;
}
